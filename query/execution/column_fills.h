// Aggregation result columns filled in one go: from one state per range, from the groups of a
// requested column, and the completion of a bucketed column with the buckets no group filled.
//
// - fill(): the column takes the aggregation and the origin of aggregation results; with an
//   expected row count of 0 nothing more; else state i is appended at the begin of range i
//   under the GROUP BY's time rules (append_aggregate()).
// - fill_from_groups(): the same origin and aggregation; each group's state of that aggregation
//   appended at one time, in the map's order, a group without one appending the empty state
//   (which adds a row only where the aggregation finalises nothing to a value, count's 0).
// - append_range(): rows stably sorted by time; then for every range, from its begin in steps
//   of the duration (calendar part on the civil date as bucket_end() steps, before 1970 too)
//   while before its end, the empty state appended at each bucket start that no row holds
//   exactly. Overlapping ranges find the rows the first appended. A step that does not move
//   time forward fills nothing.
// Counts are the appended states' counts, summed in 32 bits. api_exception from a conversion
// ends a fill and leaves the rows appended so far. One writer per column.
#pragma once

#include <cstdint>
#include <span>

#include "client/wire/aggregation_type.h"
#include "client/wire/group_map.h"
#include "query/planner/timestamped_column.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

inline constexpr std::int32_t aggregated_rows = 3;  // the kind word of aggregation result columns

std::uint32_t fill(timestamped_column& column, aggregation_type code, std::span<const time::interval> ranges,
                   std::span<const aggregation_state> states, std::uint32_t expected_rows,
                   const group_by_shape& group_by);

// A GROUP BY column selected without aggregation: per group the key's value at the column's rank
// among the request's GROUP BY columns. Keys carry texts as byte strings: the value of a STRING or
// SYMBOL column (`column_type` 4 or 5) is a text, of a BLOB column bytes.
std::uint32_t fill_from_group_keys(timestamped_column& column, const group_map& groups, std::size_t rank,
                                   const mvl::timespec& time, const group_by_shape& group_by,
                                   std::int8_t column_type);

// A key's byte string as the text it is for a column of `column_type` 4 (STRING) or 5 (SYMBOL);
// any other value as it is.
aggregation_state key_value_of_type(aggregation_state value, std::int8_t column_type);
std::uint32_t fill_from_groups(timestamped_column& column, aggregation_type code, const group_map& groups,
                               const mvl::timespec& time, const group_by_shape& group_by);

void append_range(timestamped_column& column, std::span<const time::interval> ranges,
                  const time::duration& step);

// The shape the appends read of a GROUP BY: its duration and how many columns it groups by.
group_by_shape shape_of(const time::duration& duration, std::uint32_t columns) noexcept;

}  // namespace mvl::query
