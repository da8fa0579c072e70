/*
 * Truncates time points to a step, merges time ranges and turns clock ticks into times and days. A
 * clock step works on nanosecond totals, while a calendar step goes through a day number and a
 * civil date and ends in midnight_of, as today and its neighbours do. Each clock point takes its
 * own reading, so two calls can fall on different days.
 */
#include "runtime/time/calendar.h"

#include <algorithm>
#include <stdexcept>

#include "runtime/platform/system_time.h"
#include "runtime/time/civil_days.h"
#include "runtime/time/nominal_lengths.h"

namespace mvl::time {

namespace {
constexpr std::int64_t giga = timespec::nanoseconds_per_second;
constexpr std::int64_t ticks_per_second = 10'000'000;
constexpr std::int64_t ticks_per_day = ticks_per_second * seconds_per_day;

timespec midnight_of(std::int32_t day) {
    return {static_cast<std::int64_t>(day) * seconds_per_day, 0};
}
}  // namespace

timespec truncate_timestamp(const timespec& t, const duration& d) {
    if (!d.has_calendar_part()) {
        // With a 250 ms step, 3.9 s leaves a remainder of 150 ms and gives 3.75 s. Parts that
        // cancel, such as 1 s and -1,000,000,000 ns, make a zero step, which must return before
        // the division.
        const std::int64_t step = wrap_add(wrap_mul(d.seconds, giga), d.nanoseconds);
        if (step == 0) return t;
        const std::int64_t total = wrap_add(wrap_mul(t.seconds, giga), t.nanoseconds);
        // INT64_MIN % -1 overflows; its remainder is 0.
        const std::int64_t r = step == -1 ? 0 : total % step;
        timespec result = t;
        result.subtract_nanoseconds(r);
        return result;
    }
    if (d.has_clock_part()) throw std::runtime_error("cannot handle a duration with both date and time");

    const auto day = static_cast<std::int32_t>(wrap_add(t.seconds, t.nanoseconds / giga) / seconds_per_day);
    const civil_date date = civil_from_days(day);
    std::int32_t result_day = 0;
    if (d.days != 0) {
        // 32-bit arithmetic, as the step is defined; computed wide and wrapped to avoid overflow.
        const auto units = static_cast<std::int32_t>((12LL * d.years + d.months) * month_units +
                                                     static_cast<std::int64_t>(d.days) * day_units);
        const std::int32_t n = units / static_cast<std::int32_t>(day_units);
        // A step shorter than a day (a mixed-sign duration) would divide by zero.
        if (n == 0) throw std::runtime_error("cannot truncate to a calendar duration shorter than a day");
        // Day -10 with a 7-day step has remainder -3 and gives day -7. A step of -1 skips the
        // remainder, which would overflow for the lowest day.
        result_day = n == -1 ? day : day - day % n;
    } else if (d.months != 0) {
        const auto n = static_cast<std::int32_t>(12LL * d.years + d.months);
        if (n == 0) throw std::runtime_error("cannot truncate to a calendar duration shorter than a day");
        // Year and month are cut separately. For August 2021 and 5 months, 24252 % 5 is 2, less
        // than a year, so 2021 stays; month index 7 then loses 2, giving June.
        const int y = date.year - ((12 * date.year) % n) / 12;
        const int m0 = date.month - 1;
        const int m = m0 - (m0 % n) + 1;
        result_day = days_from_civil(y, m, 1);
    } else {
        // Days and months are zero here, so has_calendar_part guarantees a nonzero divisor.
        const int y = date.year - (date.year % d.years);
        result_day = days_from_civil(y, 1, 1);
    }
    return midnight_of(result_day);
}

void normalize_ranges(std::vector<interval>& ranges) {
    std::erase_if(ranges, [](const interval& r) { return r.begin == r.end; });
    if (ranges.size() < 2) return;
    std::sort(ranges.begin(), ranges.end(), [](const interval& a, const interval& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    auto kept = ranges.begin();
    for (auto it = std::next(ranges.begin()); it != ranges.end(); ++it) {
        // After sorting, comparing with the last kept range is enough. The max matters when 10-20
        // lies inside 1-100.
        if (it->begin <= kept->end) {
            kept->end = std::max(kept->end, it->end);
        } else {
            *++kept = *it;
        }
    }
    ranges.erase(std::next(kept), ranges.end());
}

timespec time_of_ticks(std::int64_t ticks) noexcept {
    // 15,000,000 ticks give 1 s and 500,000,000 ns.
    return {ticks / ticks_per_second, (ticks % ticks_per_second) * 100};
}

std::int32_t day_of_ticks(std::int64_t ticks) noexcept {
    return static_cast<std::int32_t>(floor_div(ticks, ticks_per_day));
}

timespec now() {
    return time_of_ticks(sys::system_time_ticks());
}

std::int32_t current_day() {
    return day_of_ticks(sys::system_time_ticks());
}

timespec today() {
    return midnight_of(current_day());
}
timespec yesterday() {
    return midnight_of(current_day() - 1);
}
timespec tomorrow() {
    return midnight_of(current_day() + 1);
}

}  // namespace mvl::time
