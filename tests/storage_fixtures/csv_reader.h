// Test support: a reader of RFC 4180 CSV text (fields split at commas, a quoted field may hold
// commas, line breaks and doubled quotes), for the checks of the storage tool's size report.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mvl::persistence::fixtures {

using csv_row = std::vector<std::string>;

// The rows of `text`; rows end at a line feed (a carriage return before it is dropped) outside
// quotes. Nothing when the text is not well-formed: a quote inside an unquoted field, text after
// a closing quote, or a quote that never closes.
std::optional<std::vector<csv_row>> read_csv(std::string_view text);

}  // namespace mvl::persistence::fixtures
