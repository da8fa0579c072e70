/*
 * Truncates times to a step, merges time intervals, reads the system clock as times and day
 * numbers, and cuts a time range into consecutive pieces. Clock steps are handled as plain 64-bit
 * nanosecond counts, while calendar steps go through a day number and a civil date, because months
 * and years vary in length. Clock readings arrive as ticks and are converted by the two tick
 * functions, on which the current-time and current-day functions rest. Nothing is kept between
 * calls.
 */
#include "runtime/calendar.h"

#include <algorithm>
#include <stdexcept>

#include "runtime/civil_days.h"
#include "runtime/platform/system_time.h"

namespace mvl::time {

namespace {
constexpr std::int64_t giga = timespec::nanoseconds_per_second;
// Average calendar lengths in units of 54 seconds, which keeps them whole: a day is 1,600 * 54 =
// 86,400 s, a month 48,699 * 54 = 2,629,746 s, and a year is exactly 12 such months.
constexpr std::int64_t year_units = 584'388;
constexpr std::int64_t month_units = 48'699;
constexpr std::int64_t day_units = 1'600;
constexpr std::int64_t unit_seconds = 54;
constexpr std::int64_t ticks_per_second = 10'000'000;
constexpr std::int64_t ticks_per_day = ticks_per_second * seconds_per_day;

// 64-bit products and sums that wrap, as the arithmetic they model does.
constexpr std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

timespec midnight_of(std::int32_t day) { return {static_cast<std::int64_t>(day) * seconds_per_day, 0}; }
}  // namespace

// A duration without a calendar part is taken as nanoseconds and the remainder is subtracted: 100
// s with a step of 30 s leaves 10 s, giving 90 s. With a calendar part the result is a midnight,
// chosen by the days if there are any, else by the months, else by the years.
timespec truncate_timestamp(const timespec& t, const duration& d) {
    if (!d.has_calendar_part()) {
        const std::int64_t step = wrap_add(wrap_mul(d.seconds, giga), d.nanoseconds);
        // A zero step leaves the time as it is, and must return before the remainder below divides
        // by it.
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
    // With days present, years and months become average lengths and the whole step a number of
    // days: 1 month and 1 day is 48,699 + 1,600 = 50,299 units, and 50,299 / 1,600 gives 31. The
    // steps are counted from day 0, not from the start of a month or year.
    if (d.days != 0) {
        // 32-bit arithmetic, as the step is defined; computed wide and wrapped to avoid overflow.
        const auto units = static_cast<std::int32_t>(
            (12LL * d.years + d.months) * month_units + static_cast<std::int64_t>(d.days) * day_units);
        const std::int32_t n = units / static_cast<std::int32_t>(day_units);
        // A step shorter than a day (a mixed-sign duration) would divide by zero.
        if (n == 0) throw std::runtime_error("cannot truncate to a calendar duration shorter than a day");
        // Every day is a multiple of -1, and taking that remainder of the smallest 32-bit day
        // would overflow.
        result_day = n == -1 ? day : day - day % n;
    } else if (d.months != 0) {
        // Years count as 12 months here. With a step of 3, May 2024 has m0 = 4, and 4 - 4 % 3 + 1
        // = 4 gives 1 April; with a step of 24, 2023 gives (24,276 % 24) / 12 = 1, so the year
        // goes back to 2022.
        const auto n = static_cast<std::int32_t>(12LL * d.years + d.months);
        if (n == 0) throw std::runtime_error("cannot truncate to a calendar duration shorter than a day");
        const int y = date.year - ((12 * date.year) % n) / 12;
        const int m0 = date.month - 1;
        const int m = m0 - (m0 % n) + 1;
        result_day = days_from_civil(y, m, 1);
    } else {
        const int y = date.year - (date.year % d.years);
        result_day = days_from_civil(y, 1, 1);
    }
    return midnight_of(result_day);
}

// Sorts and merges in place: [7,8), [3,5), [1,3) becomes [1,5), [7,8). Intervals that only touch
// are joined too, and empty ones are dropped first so that they cannot survive as pieces of their
// own.
void normalize_ranges(std::vector<interval>& ranges) {
    std::erase_if(ranges, [](const interval& r) { return r.begin == r.end; });
    if (ranges.size() < 2) return;
    std::sort(ranges.begin(), ranges.end(), [](const interval& a, const interval& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    // The last merged interval, which later ones either extend or follow. It never passes the read
    // position, so no unread element is overwritten.
    auto kept = ranges.begin();
    for (auto it = std::next(ranges.begin()); it != ranges.end(); ++it) {
        if (it->begin <= kept->end) {
            kept->end = std::max(kept->end, it->end);
        } else {
            *++kept = *it;
        }
    }
    ranges.erase(std::next(kept), ranges.end());
}

// A tick is 100 ns: 15,000,001 ticks give 1 s and 500,000,100 ns. Negative ticks give parts that
// are zero or negative.
timespec time_of_ticks(std::int64_t ticks) noexcept {
    return {ticks / ticks_per_second, (ticks % ticks_per_second) * 100};
}

std::int32_t day_of_ticks(std::int64_t ticks) noexcept {
    // Floors rather than truncates, so tick -1 belongs to day -1 and not to day 0.
    return static_cast<std::int32_t>(floor_div(ticks, ticks_per_day));
}

timespec now() { return time_of_ticks(platform::system_time_ticks()); }

std::int32_t current_day() { return day_of_ticks(platform::system_time_ticks()); }

timespec today() { return midnight_of(current_day()); }
timespec yesterday() { return midnight_of(current_day() - 1); }
timespec tomorrow() { return midnight_of(current_day() + 1); }

}  // namespace mvl::time

namespace mvl::query {

// Pieces come out in order, each beginning where the one before ends, with the last cut at the end
// of the range: 0 h to 10 h by 4 h gives 0-4, 4-8 and 8-10. An empty range gives no pieces, and a
// step without any part gives the range whole.
std::vector<time::interval> split_time_range(const time::interval& range, const time::duration& step) {
    using namespace mvl::time;
    std::vector<interval> pieces;
    if (range.begin == range.end) return pieces;
    const timespec length = timespec::minus_duration(range.end, range.begin);
    if (!step.has_calendar_part() && !step.has_clock_part()) {
        pieces.push_back(range);
        return pieces;
    }
    // An estimate from average month and year lengths, used only to reserve memory; the real
    // boundaries are computed from the calendar in the loop.
    const std::int64_t step_ns = wrap_add(
        wrap_mul(wrap_add(wrap_mul(step.years * year_units + step.months * month_units + step.days * day_units, unit_seconds),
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
        // Months counted from zero, so that dividing by 12 gives the year carry: November plus 3
        // months is h = 13, i = 1, m = 2, which is February of the next year.
        const std::int64_t h = static_cast<std::int64_t>(step.months) + at.date.month - 1;
        const std::int64_t i = floor_div(h, 12);
        const auto y = static_cast<int>(at.date.year + static_cast<std::int64_t>(step.years) + i);
        const auto m = static_cast<int>(h - 12 * i + 1);
        // 32-bit day numbers: a huge day step wraps (and then does not advance) instead of overflowing.
        const auto day = static_cast<std::int32_t>(static_cast<std::uint32_t>(days_from_civil(y, m, at.date.day)) +
                                                   static_cast<std::uint32_t>(step.days));
        const timespec next = timespec::from_date_and_time(civil_from_days(day), wrap_add(at.seconds_of_day, step.seconds),
                                                           wrap_add(at.nanoseconds, step.nanoseconds));
        // A step that does not move forward, such as a negative one, would loop forever; the rest
        // of the range becomes one last piece instead.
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
