// The texts of the exchange's messages as the order book and the feed read them: decimal numbers
// sent as JSON strings, order ids in UUID form, and message times.
//
// - parse_decimal: the string's text read as a JSON number (optional "-", "0" or digits not
//   starting with "0", optional "." and at least one digit, optional exponent "e"/"E", sign,
//   at least one digit); characters after the number are ignored. The value is the correctly
//   rounded double whatever the global locale. A text that is no number ("", "-", "01", "1.",
//   "1e") gives NaN. A JSON value that is not a string throws the JSON type error 302.
// - json_number_or_nan: the member `key` read with parse_decimal; NaN when the value is null,
//   an empty object or array, not an object, or has no such member.
// - parse_order_id: 32 hex digits, optionally dashed 8-4-4-4-12, optionally in braces; anything
//   else throws std::runtime_error "invalid uuid string".
// - parse_time_text: a time point of the query language, (0, 0) when the text is not one.
// Pure functions, any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "query/market/order_book.h"
#include "runtime/time/time_point.h"

namespace mvl::finance {

double parse_decimal_text(std::string_view text) noexcept;
double parse_decimal(const nlohmann::json& value);
double json_number_or_nan(const nlohmann::json& value, std::string_view key);
order_id parse_order_id(std::string_view text);
mvl::timespec parse_time_text(std::string_view text);

}  // namespace mvl::finance
