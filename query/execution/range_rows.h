// The rows of an aggregation without GROUP BY over several time ranges: one per range.
//
// - append_range_rows(): the column takes the aggregation and the origin of aggregation results,
//   then state i (range i's, in range order) is appended at its own time (a point's, else the
//   null time) as a row of range i (timestamped_column's row ranges), a state that finalises to
//   null as a null row. This is where a row's range is decided: every aggregated column of the
//   statement holds one row per range, and evaluation and row assembly pair rows by range, so a
//   range's values meet in one row and never another range's. Returns the appended states'
//   counts, summed in 32 bits. api_exception from a conversion ends the fill and leaves the rows
//   appended so far. One writer per column.
// - aggregation_rows(): one state per range of an aggregation the nodes folded range by range,
//   as the statement shows it: without GROUP BY (no duration, no column in `group_by`) over
//   several ranges append_range_rows(), else fill() with a row expected per range.
// Every road fills them so: the nodes' aggregation per range (joined_selection.h), the same over
// the rows a restriction across tables selected (plain_column_fetch.h) and the per-shard fetch of
// each range apart (range_aggregations.h), so that columns of several tables pair range by range.
#pragma once

#include <cstdint>
#include <span>

#include "client/wire/aggregation_state.h"
#include "client/wire/aggregation_type.h"
#include "query/planner/timestamped_column.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

std::uint32_t append_range_rows(timestamped_column& column, aggregation_type code,
                                std::span<const aggregation_state> states);

std::uint32_t aggregation_rows(timestamped_column& column, aggregation_type code,
                               std::span<const time::interval> ranges,
                               std::span<const aggregation_state> states, const group_by_shape& group_by);

}  // namespace mvl::query
