#include "runtime/time/civil_days.h"

#include <date/date.h>

namespace mvl::time {

namespace {

// The civil-day algorithms in 64-bit arithmetic on eras of 400 years (146,097 days), so that any
// day count keeps its year (the date library's year holds 16 bits).
constexpr std::int64_t days_per_era = 146'097;
constexpr std::int64_t epoch_shift = 719'468;  // days from 0000-03-01 to 1970-01-01

std::int64_t days_of_first(std::int64_t year, unsigned month) noexcept {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = floor_div(year, 400);
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t month_from_march = month > 2 ? month - 3 : month + 9;
    const std::int64_t day_of_year = (153 * month_from_march + 2) / 5;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * days_per_era + day_of_era - epoch_shift;
}

}  // namespace

std::int32_t days_from_civil(int year, int month, int day) noexcept {
    // Months outside 1 to 12 carry into the year, days outside the month into the following or
    // preceding months, so that any field values count arithmetically.
    const std::int64_t months_from_january = static_cast<std::int64_t>(month) - 1;
    const std::int64_t carry = floor_div(months_from_january, 12);
    const auto m = static_cast<unsigned>(months_from_january - carry * 12 + 1);
    return static_cast<std::int32_t>(days_of_first(year + carry, m) + (static_cast<std::int64_t>(day) - 1));
}

wide_date wide_civil_from_days(std::int64_t days) noexcept {
    const std::int64_t z = days + epoch_shift;
    const std::int64_t era = floor_div(z, days_per_era);
    const std::int64_t day_of_era = z - era * days_per_era;  // 0 to 146,096
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;  // 0 to 399
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;  // 0 to 11
    const auto day = static_cast<unsigned>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    const auto month =
        static_cast<unsigned>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
    return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

civil_date civil_from_days(std::int32_t days) noexcept {
    const wide_date d = wide_civil_from_days(days);
    return {static_cast<std::int32_t>(d.year), static_cast<std::uint8_t>(d.month),
            static_cast<std::uint8_t>(d.day)};
}

unsigned weekday_of_days(std::int32_t days) noexcept {
    return date::weekday{date::sys_days{date::days{days}}}.c_encoding();
}

unsigned last_day_of_month(int year, unsigned month) noexcept {
    if (month != 2) return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return leap ? 29 : 28;
}

}  // namespace mvl::time
