/*
 * Writes aggregation results into a column as rows and adds empty rows for the buckets that have
 * none. The three fill functions take one state per range, one per group, or one key value per
 * group; they mark the column through take_aggregation and return the sum of the counts
 * append_aggregate gives back. append_range works on the rows a column already holds: it sorts
 * them, walks each range with bucket_end, collects the absent bucket starts in a second column and
 * merges that in.
 */
#include "query/execution/column_fills.h"

#include <algorithm>
#include <vector>

#include "query/execution/bucket_times.h"
#include "query/tree/value_kinds.h"

namespace mvl::query {

namespace {

// The fills call this before their early returns, so a column that gets no rows still carries its
// aggregation and kind word.
void take_aggregation(timestamped_column& column, aggregation_type code) {
    column.set_aggregation(code);
    column.set_kind_word(aggregated_rows);
}

// A binary search, so the rows must be in time order; append_range sorts the column before it
// asks.
bool holds_time(const timestamped_column& column, const mvl::timespec& t) {
    return std::visit([&](const auto& r) { return std::binary_search(r.times.begin(), r.times.end(), t); },
                      column.storage());
}

}  // namespace

group_by_shape shape_of(const time::duration& duration, std::uint32_t columns) noexcept {
    return {duration.years, duration.months, duration.days, duration.seconds, duration.nanoseconds, columns};
}

std::uint32_t fill(timestamped_column& column, aggregation_type code, std::span<const time::interval> ranges,
                   std::span<const aggregation_state> states, std::uint32_t expected_rows,
                   const group_by_shape& group_by) {
    take_aggregation(column, code);
    if (expected_rows == 0) return 0;
    std::uint32_t count = 0;
    // Ranges and states are paired by index, and whatever one list has beyond the other is
    // ignored.
    const std::size_t n = std::min(ranges.size(), states.size());
    for (std::size_t i = 0; i < n; ++i)
        count += static_cast<std::uint32_t>(
            column.append_aggregate(states[i], ranges[i].begin, group_by, expected_rows));
    return count;
}

std::uint32_t fill_from_groups(timestamped_column& column, aggregation_type code, const group_map& groups,
                               const mvl::timespec& time, const group_by_shape& group_by) {
    take_aggregation(column, code);
    if (groups.empty()) return 0;
    static const aggregation_state empty{};
    const auto expected = static_cast<std::uint32_t>(groups.size());
    std::uint32_t count = 0;
    for (const auto& [key, states] : groups) {
        const auto found = states.find(static_cast<std::uint8_t>(code));
        // A group with no state for this code is not skipped but passed on with an empty state.
        // Both group fills walk the map in the same order and make one append call per group.
        count += static_cast<std::uint32_t>(
            column.append_aggregate(found == states.end() ? empty : found->second, time, group_by, expected));
    }
    return count;
}

// Only a blob_point under a string or symbol column is changed, into a string_point with the same
// timestamp, value and count. Any other value, and a blob_point under another column type, comes
// back as it was.
aggregation_state key_value_of_type(aggregation_state value, std::int8_t column_type) {
    const auto* bytes = std::get_if<blob_point>(&value);
    if (bytes == nullptr || (column_type != static_cast<std::int8_t>(kernel::column_type::string) &&
                             column_type != static_cast<std::int8_t>(kernel::column_type::symbol)))
        return value;
    return string_point{bytes->timestamp, bytes->value, bytes->count};
}

std::uint32_t fill_from_group_keys(timestamped_column& column, const group_map& groups, std::size_t rank,
                                   const mvl::timespec& time, const group_by_shape& group_by,
                                   std::int8_t column_type) {
    // A key is not the result of an aggregation, so the code is none, yet the kind word is still
    // set to aggregated_rows.
    take_aggregation(column, aggregation_type::none);
    const auto expected = static_cast<std::uint32_t>(groups.size());
    std::uint32_t count = 0;
    for (const auto& [key, states] : groups)
        count += static_cast<std::uint32_t>(column.append_aggregate(
            key_value_of_type(group_key_value_at(key, rank), column_type), time, group_by, expected));
    return count;
}

void append_range(timestamped_column& column, std::span<const time::interval> ranges,
                  const time::duration& step) {
    // Sorting comes before the return for a zero step, so the column ends up in time order even
    // when nothing is filled.
    column.sort_by_timestamp();
    if (!step.has_calendar_part() && !step.has_clock_part()) return;
    static const aggregation_state empty{};
    // The missing buckets gather in a column of their own, appended at its end while the ranges
    // run forward, and join the rows in one merge: inserting each among the rows would move them
    // all once a bucket.
    timestamped_column missing(column.kind_word(), column.type());
    // The empty states become rows inside this column, so it takes the aggregation of the target
    // along with its kind word and type.
    missing.set_aggregation(column.aggregation());
    try {
        for (const time::interval& range : ranges) {
            // The end is exclusive: a range from 0 s to 150 s with a 60 s step visits 0, 60 and
            // 120, and the last bucket may be shorter than the step.
            for (mvl::timespec b = range.begin; b < range.end;) {
                // A step that does not move forward (negative, or a month back by more days than
                // it has) would never reach the end: it fills nothing, not even the first bucket.
                const mvl::timespec next = bucket_end(b, step);
                if (!(b < next)) {
                    // The return also leaves out the ranges still to come, so what earlier ranges
                    // collected has to be merged first.
                    column.merge_sorted_rows(std::move(missing));
                    return;
                }
                // Both columns are searched because overlapping ranges can reach the same bucket
                // start twice, and it must be filled only once.
                if (!holds_time(column, b) && !holds_time(missing, b)) missing.append_result(empty, b, 0);
                b = next;
            }
        }
    } catch (...) {
        column.merge_sorted_rows(std::move(missing));  // the buckets filled so far stay
        throw;
    }
    column.merge_sorted_rows(std::move(missing));
}

}  // namespace mvl::query
