// The rows of an aggregation without GROUP BY over several time ranges: one per range.
//
// - append_range_rows(): the column takes the aggregation and the origin of aggregation results,
//   then state i (range i's, in range order) is appended at its own time (a point's, else the
//   null time), a state that finalises to null as a null row. Every aggregated column of the
//   statement then holds one row per range, and rows of one time pair in range order: a range's
//   values meet in one row and never another range's. Returns the appended states' counts,
//   summed in 32 bits. api_exception from a conversion ends the fill and leaves the rows
//   appended so far. One writer per column.
// Both roads fill them so: the nodes' aggregation per range (joined_selection.h) and the groups
// the nodes answer per range (group_by_replies.h).
#pragma once

#include <cstdint>
#include <span>

#include "client/wire/aggregation_state.h"
#include "client/wire/aggregation_type.h"
#include "query/planner/timestamped_column.h"

namespace mvl::query {

std::uint32_t append_range_rows(timestamped_column& column, aggregation_type code,
                                std::span<const aggregation_state> states);

}  // namespace mvl::query
