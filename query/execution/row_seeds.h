// Row seeds: one row value of a scanned column as the partial state of an aggregation, so that
// the client-side scan merges rows into groups with the same rules that merge node replies.
//
// - seed_aggregate(): the state for a merge rule, a row's time and value: a point for the
//   selections, first and last (byte strings only for first and last), a count, a one-entry
//   distinct map, sums, moments, a spread, a change or adjacency state, a geometric state
//   (frexp split). A rule that does not apply to the storage gives the unaggregable state (2);
//   the no-aggregation rule the empty state (0).
// - A null row (INT64_MIN, NaN, an empty byte string, the null time) seeds the neutral state
//   of every applicable rule: count 0 for count, the empty state otherwise, so that an
//   aggregate over [1, null, 3] equals the one over [1, 3].
// - seed_row(): the row of a column for an aggregation code; code none gives the plain point
//   with count 0.
// Int64 products and absolute values wrap. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/wire/aggregation_kinds.h"
#include "client/wire/aggregation_state.h"
#include "query/planner/timestamped_column.h"

namespace mvl::query {

aggregation_state seed_aggregate(merge_rule rule, const mvl::timespec& time, std::int64_t value);
aggregation_state seed_aggregate(merge_rule rule, const mvl::timespec& time, double value);
aggregation_state seed_aggregate(merge_rule rule, const mvl::timespec& time, const mvl::timespec& value);
aggregation_state seed_aggregate(merge_rule rule, const mvl::timespec& time, const mvl::shared_buffer& value);

// Throws std::out_of_range for a row past the column's end.
aggregation_state seed_row(aggregation_type code, const timestamped_column& column, std::size_t row);

}  // namespace mvl::query
