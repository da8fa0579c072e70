/*
 * Converts between civil dates and day numbers counted from 1970-01-01 (day 0), using the date
 * library's proleptic Gregorian calendar.
 */
#include "runtime/civil_days.h"

#include <date/date.h>

namespace mvl::time {

std::int32_t days_from_civil(int year, int month, int day) noexcept {
    // Months outside 1 to 12 carry into the year, days outside the month into the following or
    // preceding months, so that any field values count arithmetically.
    const std::int64_t months_from_january = static_cast<std::int64_t>(month) - 1;
    // Flooring keeps the month within 1 to 12 for negative input too: month 14 gives carry 1 and
    // month 2, month 0 gives carry -1 and month 12.
    const std::int64_t carry = floor_div(months_from_january, 12);
    const auto m = static_cast<unsigned>(months_from_january - carry * 12 + 1);
    const date::year_month_day first{date::year{static_cast<int>(year + carry)}, date::month{m}, date::day{1}};
    // The day is added as an offset from the first of the month, so 31 February 2024 becomes 2
    // March.
    return static_cast<std::int32_t>(date::sys_days{first}.time_since_epoch().count() + (static_cast<std::int64_t>(day) - 1));
}

civil_date civil_from_days(std::int32_t days) noexcept {
    const date::year_month_day ymd{date::sys_days{date::days{days}}};
    return {static_cast<std::int16_t>(static_cast<int>(ymd.year())),
            static_cast<std::uint8_t>(static_cast<unsigned>(ymd.month())),
            static_cast<std::uint8_t>(static_cast<unsigned>(ymd.day()))};
}

unsigned weekday_of_days(std::int32_t days) noexcept {
    // Sunday is 0 and Saturday 6; day 0 was a Thursday and gives 4.
    return date::weekday{date::sys_days{date::days{days}}}.c_encoding();
}

unsigned last_day_of_month(int year, unsigned month) noexcept {
    return static_cast<unsigned>(
        date::year_month_day_last{date::year{year}, date::month_day_last{date::month{month}}}.day());
}

}  // namespace mvl::time
