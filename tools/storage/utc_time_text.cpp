#include "tools/storage/utc_time_text.h"

#include <fmt/format.h>

#include "runtime/time/civil_days.h"

namespace mvl::util {

std::string format_utc_time(const mvl::timespec& t) {
    if (t.seconds == 0 && t.nanoseconds == 0) return "infinite";
    if (t.nanoseconds < 0 || t.nanoseconds >= mvl::timespec::nanoseconds_per_second) return "invalid time";
    // The civil date holds a 16-bit year.
    const std::int64_t days = time::floor_div(t.seconds, time::seconds_per_day);
    if (days < time::days_from_civil(-32767, 1, 1) || days > time::days_from_civil(32767, 12, 31))
        return "invalid time";
    const date_and_time split = t.to_date();
    const std::int64_t s = split.seconds_of_day;
    return fmt::format("{:04}.{:02}.{:02}-{:02}.{:02}.{:02}.{:09} UTC", int{split.date.year},
                       int{split.date.month}, int{split.date.day}, s / 3600, s / 60 % 60, s % 60,
                       split.nanoseconds);
}

}  // namespace mvl::util
