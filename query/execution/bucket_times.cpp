/*
 * Maps a time to the GROUP BY bucket that holds it, using arithmetic on seconds, nanoseconds and
 * civil dates alone. floor_to_duration picks one unit to count in (nanoseconds, days, months or
 * years), floors that count and turns it back into a time; bucket_end adds the duration to a
 * start. range_bucket joins the two: range_holding finds the range, buckets are then stepped from
 * its begin, and a time outside the ranges gets the floored bucket instead. The lookup is a binary
 * search, so it depends on ranges sorted by begin.
 */
#include "query/execution/bucket_times.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "runtime/time/civil_days.h"
#include "runtime/time/nominal_lengths.h"

namespace mvl::query {

namespace {

constexpr std::int64_t giga = 1'000'000'000;

// The sign of the step is dropped, so -60 and 60 cut the same buckets. Subtracting the floored
// remainder rounds down below zero too: -30 with step 60 gives -30 - 30 = -60, not 0. INT64_MIN
// must not come in as the step, because it cannot be negated.
std::int64_t floor_to_multiple(std::int64_t v, std::int64_t step) {
    if (step == 0) throw std::runtime_error("cannot floor to a calendar duration shorter than a day");
    if (step < 0) step = -step;
    return v - time::floor_mod(v, step);
}

mvl::timespec midnight(std::int64_t day) noexcept {
    return {time::wrap_mul(day, time::seconds_per_day), 0};
}

}  // namespace

mvl::timespec floor_to_duration(const mvl::timespec& t, const time::duration& d) {
    if (!d.has_calendar_part()) {
        const std::int64_t step = time::wrap_add(time::wrap_mul(d.seconds, giga), d.nanoseconds);
        // This return has to come before floor_to_multiple, which throws on a zero step.
        if (step == 0) return t;
        // An int64 count of nanoseconds reaches about 292 years either side of 1970; times further
        // away wrap.
        const std::int64_t total = time::wrap_add(time::wrap_mul(t.seconds, giga), t.nanoseconds);
        // |INT64_MIN| has no int64: a step of that size leaves every time in one of two buckets.
        const std::int64_t floored = step == std::numeric_limits<std::int64_t>::min()
                                         ? (total < 0 ? step : 0)
                                         : floor_to_multiple(total, step);
        // Floored division keeps the nanoseconds from 0 to 999,999,999 for times before 1970 as
        // well.
        return {time::floor_div(floored, giga), time::floor_mod(floored, giga)};
    }
    if (d.has_clock_part()) throw std::runtime_error("cannot handle a duration with both date and time");

    // Nanoseconds outside one second are carried first, so {0, -1} belongs to day -1.
    const std::int64_t day = time::floor_div(time::wrap_add(t.seconds, time::floor_div(t.nanoseconds, giga)),
                                             time::seconds_per_day);
    if (d.days != 0) {
        // Days with months or years step by the nominal lengths, as truncation does.
        const std::int64_t units = (12LL * d.years + d.months) * time::month_units +
                                   static_cast<std::int64_t>(d.days) * time::day_units;
        return midnight(floor_to_multiple(day, units / time::day_units));
    }
    const mvl::civil_date date = time::civil_from_days(static_cast<std::int32_t>(day));
    if (d.months != 0) {
        // Years and months merge into one month step. For 2023-11 and three months: 12 * 2023 + 10
        // = 24286 floors to 24285, which is year 2023 and month index 9, so October 1.
        const std::int64_t month =
            floor_to_multiple(12LL * date.year + (date.month - 1), 12LL * d.years + d.months);
        const std::int64_t year = time::floor_div(month, 12);
        return midnight(
            time::days_from_civil(static_cast<int>(year), static_cast<int>(month - 12 * year) + 1, 1));
    }
    return midnight(time::days_from_civil(static_cast<int>(floor_to_multiple(date.year, d.years)), 1, 1));
}

// The date is rebuilt from the first of the target month and the day is added back as an offset,
// which is what makes a long day roll over: 2021-01-31 plus one month is February 1 plus 30 days,
// March 3.
mvl::timespec bucket_end(const mvl::timespec& start, const time::duration& d) {
    const std::int64_t day = time::floor_div(start.seconds, time::seconds_per_day);
    const std::int64_t second_of_day = start.seconds - day * time::seconds_per_day;
    const mvl::civil_date date = time::civil_from_days(static_cast<std::int32_t>(day));
    const std::int64_t m = static_cast<std::int64_t>(date.month - 1) + d.months;
    // Month indexes run from 0 here, so December plus one month is 12: one year carried and index
    // 0, January.
    const std::int64_t year = date.year + d.years + time::floor_div(m, 12);
    const std::int64_t month = time::floor_mod(m, 12) + 1;
    const std::int64_t end_day =
        static_cast<std::int64_t>(time::days_from_civil(static_cast<int>(year), static_cast<int>(month), 1)) +
        (date.day - 1) + d.days;
    const std::int64_t ns = start.nanoseconds + d.nanoseconds;
    const std::int64_t seconds = time::wrap_add(
        time::wrap_add(time::wrap_mul(end_day, time::seconds_per_day), second_of_day + d.seconds),
        time::floor_div(ns, giga));
    return {seconds, time::floor_mod(ns, giga)};
}

const time::interval* range_holding(const mvl::timespec& t, std::span<const time::interval> ranges) {
    auto after =
        std::upper_bound(ranges.begin(), ranges.end(), t,
                         [](const mvl::timespec& v, const time::interval& r) { return v < r.begin; });
    // Only begins are sorted, not ends. The range that begins last before t may already be over
    // while an earlier, longer one still holds t, so the walk goes on to the first range if it
    // must.
    while (after != ranges.begin()) {
        --after;
        if (t < after->end) return &*after;
    }
    return nullptr;
}

time::interval range_bucket(const mvl::timespec& t, std::span<const time::interval> ranges,
                            const time::duration& d) {
    const time::interval* range = range_holding(t, ranges);
    // A zero duration would make no progress in the loop below and would return the whole rest of
    // the range.
    const bool zero = !d.has_calendar_part() && !d.has_clock_part();
    if (range == nullptr || zero) {
        const mvl::timespec start = floor_to_duration(t, d);
        return {start, bucket_end(start, d)};
    }
    mvl::timespec start = range->begin;
    if (!d.has_calendar_part()) {
        // A clock step lands on t's bucket at once: whole steps from the range's begin.
        const __int128 step = static_cast<__int128>(d.seconds) * giga + d.nanoseconds;
        if (step > 0) {
            const mvl::timespec gone = mvl::timespec::elapsed(start, t);
            const __int128 elapsed = static_cast<__int128>(gone.seconds) * giga + gone.nanoseconds;
            // With a begin of 00:01:40, t at 00:20:00 and a 420 s step, 1100 s have elapsed; 1100
            // % 420 = 260 leaves an offset of 840 s, so the bucket starts at 00:15:40.
            const __int128 offset = elapsed - elapsed % step;
            start = {time::wrap_add(start.seconds, static_cast<std::int64_t>(offset / giga)),
                     start.nanoseconds};
            start.add_nanoseconds(static_cast<std::int64_t>(offset % giga));
        }
    }
    // Calendar steps walk; a calendar duration's ranges are cut into its buckets already.
    for (;;) {
        const mvl::timespec next = bucket_end(start, d);
        // A step that does not advance leaves the rest of the range one bucket, as the split does.
        if (!(start < next) || !(next < range->end)) return {start, range->end};
        // The loop moves on only when t is at or past next, so start never passes t.
        if (t < next) return {start, next};
        start = next;
    }
}

}  // namespace mvl::query
