#include "runtime/time/split_time_range.h"

#include <algorithm>

#include "runtime/time/civil_days.h"
#include "runtime/time/nominal_lengths.h"

namespace mvl::query {

std::vector<time::interval> split_time_range(const time::interval& range, const time::duration& step) {
    using namespace mvl::time;
    constexpr std::int64_t giga = timespec::nanoseconds_per_second;
    std::vector<interval> pieces;
    if (range.begin == range.end) return pieces;
    const timespec length = timespec::minus_duration(range.end, range.begin);
    if (!step.has_calendar_part() && !step.has_clock_part()) {
        pieces.push_back(range);
        return pieces;
    }
    const std::int64_t step_ns = wrap_add(
        wrap_mul(
            wrap_add(wrap_mul(step.years * year_units + step.months * month_units + step.days * day_units,
                              unit_seconds),
                     step.seconds),
            giga),
        step.nanoseconds);
    const std::int64_t length_ns = wrap_add(wrap_mul(length.seconds, giga), length.nanoseconds);
    if (length_ns > 0 && step_ns > 0) {
        // Only a capacity hint: bounded so that a tiny step over a long range cannot ask for
        // more memory than the pieces will need before the loop fills them.
        constexpr std::int64_t max_hint = 1 << 16;
        pieces.reserve(static_cast<std::size_t>(std::min(length_ns / step_ns + 1, max_hint)));
    }

    timespec cur = range.begin;
    while (cur < range.end) {
        const date_and_time at = cur.to_date();
        const std::int64_t h = static_cast<std::int64_t>(step.months) + at.date.month - 1;
        const std::int64_t i = floor_div(h, 12);
        const auto y = static_cast<int>(at.date.year + static_cast<std::int64_t>(step.years) + i);
        const auto m = static_cast<int>(h - 12 * i + 1);
        // 32-bit day numbers: a huge day step wraps (and then does not advance) instead of overflowing.
        const auto day =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(days_from_civil(y, m, at.date.day)) +
                                      static_cast<std::uint32_t>(step.days));
        const timespec next =
            timespec::from_date_and_time(civil_from_days(day), wrap_add(at.seconds_of_day, step.seconds),
                                         wrap_add(at.nanoseconds, step.nanoseconds));
        if (!(cur < next)) {
            pieces.push_back({cur, range.end});
            break;
        }
        pieces.push_back({cur, std::min(next, range.end)});
        cur = next;
    }
    return pieces;
}

}  // namespace mvl::query
