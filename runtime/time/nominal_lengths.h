// Nominal calendar lengths in units of 54 s (year 31,556,952 s, month 2,629,746 s, day 86,400 s),
// used for estimates and truncation steps only, and the wrapping 64-bit arithmetic that the
// time computations model.
#pragma once

#include <cstdint>

namespace mvl::time {

inline constexpr std::int64_t year_units = 584'388;
inline constexpr std::int64_t month_units = 48'699;
inline constexpr std::int64_t day_units = 1'600;
inline constexpr std::int64_t unit_seconds = 54;

// 64-bit products and sums that wrap, as the arithmetic they model does.
constexpr std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

}  // namespace mvl::time
