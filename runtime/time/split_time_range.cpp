#include "runtime/time/split_time_range.h"

#include <algorithm>
#include <boost/system/system_error.hpp>
#include <string>

#include "runtime/errors/layer_categories.h"
#include "runtime/time/civil_days.h"
#include "runtime/time/nominal_lengths.h"

namespace mvl::query {

namespace {

constexpr double nanoseconds_per_day = 86'400e9;

[[noreturn]] void refuse_split() {
    throw boost::system::system_error(make_error(query_error::malformed),
                                      "The GROUP BY step cuts the time ranges into more than " +
                                          std::to_string(time::max_generated_intervals) +
                                          " buckets; widen the step or narrow the time range.");
}

// The longest that one step can be: years of 366 days, months of 31 (their shortest, 365 and 28,
// when negative), then the exact days and clock part. No piece is longer, so the length over it
// is a floor of the piece count. Zero or less when the step may not advance at all.
double longest_step_ns(const time::duration& step) {
    const double years = step.years * (step.years >= 0 ? 366.0 : 365.0);
    const double months = step.months * (step.months >= 0 ? 31.0 : 28.0);
    return (years + months + step.days) * nanoseconds_per_day + static_cast<double>(step.seconds) * 1e9 +
           static_cast<double>(step.nanoseconds);
}

// In double: exact lengths reach past 64 bits of nanoseconds (a range after 2262 or before 1970
// is as short as any other), and the estimates only compare or divide them.
double length_ns(const time::interval& range) {
    const timespec length = timespec::elapsed(range.begin, range.end);
    return static_cast<double>(length.seconds) * 1e9 + static_cast<double>(length.nanoseconds);
}

// Calls emit(piece) for each piece of the split in order; refuses the piece past `limit`.
template <class Emit>
void walk_pieces(const time::interval& range, const time::duration& step, std::size_t limit, Emit&& emit) {
    using namespace mvl::time;
    if (range.begin == range.end) return;
    if (!step.has_calendar_part() && !step.has_clock_part()) {
        if (limit == 0) refuse_split();
        emit(range);
        return;
    }
    const double longest = longest_step_ns(step);
    const double span = length_ns(range);
    if (longest > 0 && span / longest > static_cast<double>(limit)) refuse_split();
    std::size_t made = 0;
    timespec cur = range.begin;
    while (cur < range.end) {
        // The check above is a floor: a calendar step shorter than its longest still ends here.
        if (made++ >= limit) refuse_split();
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
            emit(interval{cur, range.end});
            return;
        }
        emit(interval{cur, std::min(next, range.end)});
        cur = next;
    }
}

// Only a capacity hint: bounded so that a tiny step over a long range cannot ask for more memory
// than the pieces will need before the walk fills them.
std::size_t capacity_hint(const time::interval& range, const time::duration& step) {
    using namespace mvl::time;
    constexpr double max_hint = 1 << 16;
    const double step_ns =
        static_cast<double>(step.years * year_units + step.months * month_units + step.days * day_units) *
            unit_seconds * 1e9 +
        static_cast<double>(step.seconds) * 1e9 + static_cast<double>(step.nanoseconds);
    const double length = length_ns(range);
    if (!(length > 0) || !(step_ns > 0)) return 1;
    return static_cast<std::size_t>(std::min(length / step_ns + 1, max_hint));
}

}  // namespace

std::vector<time::interval> split_time_range(const time::interval& range, const time::duration& step,
                                             std::size_t limit) {
    std::vector<time::interval> pieces;
    if (range.begin == range.end) return pieces;
    pieces.reserve(capacity_hint(range, step));
    walk_pieces(range, step, limit, [&](const time::interval& piece) { pieces.push_back(piece); });
    return pieces;
}

std::vector<time::interval> split_time_ranges(std::span<const time::interval> ranges,
                                              const time::duration& step) {
    std::vector<time::interval> out;
    for (const time::interval& range : ranges) {
        const std::vector<time::interval> pieces =
            split_time_range(range, step, time::max_generated_intervals - out.size());
        out.insert(out.end(), pieces.begin(), pieces.end());
    }
    return out;
}

std::size_t check_time_range_pieces(std::span<const time::interval> ranges, const time::duration& step,
                                    std::size_t limit) {
    std::size_t made = 0;
    for (const time::interval& range : ranges)
        walk_pieces(range, step, limit - made, [&](const time::interval&) { ++made; });
    return made;
}

}  // namespace mvl::query
