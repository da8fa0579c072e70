#include "runtime/civil_days.h"

#include <date/date.h>

namespace mvl::time {

std::int32_t days_from_civil(int year, unsigned month, unsigned day) noexcept {
    // year_month_day's conversion to days does not check ok(): out-of-range fields carry.
    const date::year_month_day ymd{date::year{year}, date::month{month}, date::day{day}};
    return static_cast<std::int32_t>(date::sys_days{ymd}.time_since_epoch().count());
}

civil_date civil_from_days(std::int32_t days) noexcept {
    const date::year_month_day ymd{date::sys_days{date::days{days}}};
    return {static_cast<std::int16_t>(static_cast<int>(ymd.year())),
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
