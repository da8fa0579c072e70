// The numbers of INSERT and UPDATE values that no cell holds as written, read from the text of
// one number (optional sign, digits, optional '.' and digits, optional exponent).
//
// - wide_integer_value(text): for an integer (no '.', no exponent) beyond int64 that a double
//   still holds, its nearest double; nothing for any other text. Only a DOUBLE column takes such
//   a value, which the statement learns when it runs, so the grammar keeps it with its text.
// - beyond_every_cell(text): a number that neither an int64 nor a finite double holds (a real
//   beyond a double's range, or an integer beyond even that), refused where it is written.
#pragma once

#include <optional>
#include <string>

namespace mvl::query {

std::optional<double> wide_integer_value(const std::string& text);
bool beyond_every_cell(const std::string& text);

}  // namespace mvl::query
