// Merging two partial aggregation states of one aggregation, as nodes (and tables) report them,
// under the merge rule of the aggregation's accumulator kind (aggregation_kinds.h).
//
// - Each rule combines a set of alternatives (its combinable set). Two states of one combinable
//   alternative combine by the rule; an empty state (alternative 0) beside a combinable one
//   yields the other; two empty states stay empty. Two equal point values (alternatives 3 to 8,
//   compared by value alone) yield the left state; different ones are logged ("different data
//   point values while aggregating") and yield the invalid state (2). Anything else is invalid,
//   without a log line, so an invalid state sticks to its column.
// - Null values (NaN, INT64_MIN, a timestamp of INT64_MIN words, an absent or empty byte string
//   for first and last) step aside for the other side's value; a count of 0 likewise.
// - Selections (min, max, abs_min, abs_max) sum the counts and keep the winning point; a tie goes
//   to the point with the earlier time, and equal times keep the left state, so that the chosen
//   row is the one a fold over all rows in time order keeps, whatever order the states come in. first and
//   last keep the earlier or later point with count 1 (equal timestamps: first keeps the left, last takes the
//   right). Integer sums and products wrap. abs_min and abs_max size a timestamp by its whole normalised time
//   (-0.5 s is half a second).
// - adjacent_count and sum_of_abs_changes order the two ranges by their timestamps (the right one
//   first only when strictly earlier) and join the earlier range's last value to the later one's
//   first: one change when they differ (byte strings by content), resp. their distance added to
//   the totals. A sum_of_abs_changes side that saw no row yields the other side.
// Pure functions over values; neither input changes.
#pragma once

#include <span>

#include "client/wire/aggregation_kinds.h"
#include "client/wire/aggregation_state.h"

namespace mvl::query {

aggregation_state merge_aggregation_states(merge_rule rule, const aggregation_state& left,
                                           const aggregation_state& right);

// Whether the rule combines two states of this alternative.
bool rule_combines(merge_rule rule, std::size_t alternative) noexcept;

// Whether a state of the rule depends on the order of its rows (it keeps its range's first and
// last value): such states merge exactly only when each covers a contiguous time range no other
// state overlaps, and they are merged in time order.
bool depends_on_row_order(merge_rule rule) noexcept;

// The states merged left to right: states of consecutive ranges given in time order.
aggregation_state merge_in_order(merge_rule rule, std::span<const aggregation_state> states);

}  // namespace mvl::query
