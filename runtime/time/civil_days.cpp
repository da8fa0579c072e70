#include "runtime/time/civil_days.h"

#include <date/date.h>

#include <limits>

namespace mvl::time {

std::int32_t days_from_civil(int year, int month, int day) noexcept {
    // Months outside 1 to 12 carry into the year, days outside the month into the following or
    // preceding months, so that any field values count arithmetically.
    const std::int64_t months_from_january = static_cast<std::int64_t>(month) - 1;
    const std::int64_t carry = floor_div(months_from_january, 12);
    const auto m = static_cast<unsigned>(months_from_january - carry * 12 + 1);
    const date::year_month_day first{date::year{static_cast<int>(year + carry)}, date::month{m},
                                     date::day{1}};
    return static_cast<std::int32_t>(date::sys_days{first}.time_since_epoch().count() +
                                     (static_cast<std::int64_t>(day) - 1));
}

civil_date civil_from_days(std::int32_t days) noexcept {
    // The library's algorithm first adds 719,468 days in int and would overflow for the last
    // days of the 32-bit range; those are taken 2,000 years (five 400-year cycles of 146,097
    // days, more than that offset) earlier and the years put back, which is exact because the
    // calendar repeats every 400 years.
    constexpr std::int32_t shift_days = 5 * 146'097;
    constexpr int shift_years = 5 * 400;
    constexpr std::int32_t last_safe_day = std::numeric_limits<std::int32_t>::max() - 719'468;
    int cycle_years = 0;
    if (days > last_safe_day) {
        days -= shift_days;
        cycle_years = shift_years;
    }
    const date::year_month_day ymd{date::sys_days{date::days{days}}};
    return {static_cast<std::int16_t>(static_cast<int>(ymd.year()) + cycle_years),
            static_cast<std::uint8_t>(static_cast<unsigned>(ymd.month())),
            static_cast<std::uint8_t>(static_cast<unsigned>(ymd.day()))};
}

unsigned weekday_of_days(std::int32_t days) noexcept {
    return date::weekday{date::sys_days{date::days{days}}}.c_encoding();
}

unsigned last_day_of_month(int year, unsigned month) noexcept {
    return static_cast<unsigned>(
        date::year_month_day_last{date::year{year}, date::month_day_last{date::month{month}}}.day());
}

}  // namespace mvl::time
