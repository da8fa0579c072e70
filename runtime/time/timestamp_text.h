// The fixed UTC date-time text of a count of seconds since 1970-01-01T00:00:00 UTC:
// YYYY-MM-DDTHH:MM:SSZ, no fractional seconds. Used by query printing and table names.
// Pure functions, any thread; neither throws for bad input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mvl::time {

// The year has at least four digits ("-" and four digits before year 0), every other field two.
std::string format_timestamp(std::int64_t seconds);

// Reads an optional sign and exactly four year digits, then "-" month, "-" day, "T" hours,
// ":" minutes, ":" seconds, each an optional sign and exactly two digits. What follows the
// seconds (a fraction, "Z", an offset) is not examined. Fields are not range-checked: they count
// arithmetically. Any element that does not match gives 0, the epoch.
std::int64_t parse_timestamp(std::string_view text);

}  // namespace mvl::time
