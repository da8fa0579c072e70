// The empty-bucket fill of an aggregation column: every bucket start of the statement's ranges
// that holds no row gets the value an empty aggregation finalises to.
#include <algorithm>
#include <numeric>

#include "query/planner/timestamped_column.h"
#include "runtime/time/civil_days.h"
#include "runtime/time/nominal_lengths.h"

namespace mvl::query {

namespace {

constexpr std::int64_t range_giga = 1'000'000'000;

// b plus the step, calendar first: months and years on the civil date (the day of the month kept,
// so Jan 31 + 1 month counts on to Mar 3), then days, then the clock part.
mvl::timespec advance_bucket(const mvl::timespec& b, const time::duration& step) {
    const std::int64_t day = time::floor_div(b.seconds, time::seconds_per_day);
    const std::int64_t second_of_day = b.seconds - day * time::seconds_per_day;
    const mvl::civil_date date = time::civil_from_days(static_cast<std::int32_t>(day));
    const std::int64_t m = static_cast<std::int64_t>(date.month - 1) + step.months;
    const std::int64_t year = date.year + step.years + time::floor_div(m, 12);
    const std::int64_t month = time::floor_mod(m, 12) + 1;
    const std::int64_t new_day = static_cast<std::int64_t>(time::days_from_civil(
                                     static_cast<int>(year), static_cast<int>(month), date.day)) +
                                 step.days;
    const std::int64_t ns = time::wrap_add(b.nanoseconds, step.nanoseconds);
    const std::int64_t seconds = time::wrap_add(time::wrap_add(time::wrap_mul(new_day, time::seconds_per_day),
                                                               time::wrap_add(second_of_day, step.seconds)),
                                                time::floor_div(ns, range_giga));
    return {seconds, time::floor_mod(ns, range_giga)};
}

// Stable sort of the rows by time, times and values moving together; sorted rows are left alone.
template <class Rows>
void sort_rows_by_time(Rows& r) {
    if (std::is_sorted(r.times.begin(), r.times.end())) return;
    std::vector<std::size_t> order(r.times.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return r.times[a] < r.times[b]; });
    Rows sorted;
    sorted.times.reserve(order.size());
    sorted.values.reserve(order.size());
    for (const std::size_t i : order) {
        sorted.times.push_back(r.times[i]);
        sorted.values.push_back(std::move(r.values[i]));
    }
    r = std::move(sorted);
}

}  // namespace

void timestamped_column::append_range(const std::vector<mvl::time::interval>& ranges,
                                      const mvl::time::duration& step) {
    std::visit([](auto& r) { sort_rows_by_time(r); }, storage_);
    const aggregation_state empty{};
    const auto expected = static_cast<std::uint32_t>(ranges.size());
    for (const mvl::time::interval& range : ranges) {
        for (mvl::timespec b = range.begin; b < range.end;) {
            const mvl::timespec next = advance_bucket(b, step);
            // A zero or backward step (or one that wraps) would never reach the end: add nothing.
            if (!(b < next)) return;
            // append_result inserts at the upper bound of its time, so the rows stay sorted and
            // a binary search finds rows appended by earlier ranges too.
            const bool present = std::visit(
                [&](const auto& r) { return std::binary_search(r.times.begin(), r.times.end(), b); },
                storage_);
            if (!present) append_result(empty, b, expected);
            b = next;
        }
    }
}

}  // namespace mvl::query
