// Conversions between day numbers (days counted from 1970-01-01) and proleptic Gregorian civil
// dates, by the date library's civil-day algorithms.
//
// days_from_civil accepts out-of-range months and days arithmetically (day 32 of January is
// 1 February, month 13 is January of the next year, month 0 December of the year before), as
// the text parser and the calendar steps rely on. Pure functions, any thread.
#pragma once

#include <cstdint>

#include "runtime/time/time_point.h"

namespace mvl::time {

inline constexpr std::int64_t seconds_per_day = 86'400;

std::int32_t days_from_civil(int year, int month, int day) noexcept;
inline std::int32_t days_from_civil(const civil_date& d) noexcept {
    return days_from_civil(d.year, d.month, d.day);
}
civil_date civil_from_days(std::int32_t days) noexcept;

// The date of any 64-bit day count (about 3 x 10^11 years either way).
struct wide_date {
    std::int64_t year;
    unsigned month;
    unsigned day;
};
wide_date wide_civil_from_days(std::int64_t days) noexcept;

// Weekday of a day number: Sunday 0, Monday 1 ... Saturday 6.
unsigned weekday_of_days(std::int32_t days) noexcept;
// Number of days in a month of a year (month 1 to 12).
unsigned last_day_of_month(int year, unsigned month) noexcept;

// Division rounding toward negative infinity.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
// The remainder of floor_div, with the sign of b: a - floor_div(a, b) x b, without the product.
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) noexcept {
    const std::int64_t r = a % b;
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

}  // namespace mvl::time
