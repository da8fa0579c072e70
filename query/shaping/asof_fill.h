// The time-aligned fill of ASOF join columns: every column of a joined statement is either
// aligned onto a timeline (rebuilt with one row per timeline point) or has a timeline merged into
// it (its own rows kept, a row added at every timeline point), the new rows taking the value as
// of their time point.
//
// - align_column_to_join(): picks the operation from the join kind and the column's side: a self
//   join (both table lists pairwise equal) touches nothing; "asof left" aligns onto the left
//   timeline and "asof right" onto the right one, each only a column that needs it; "asof right
//   time" aligns every column onto the right timeline; "asof full" merges the other side's
//   timeline into a side's column, and the merged timeline into any other column. Returns 0.
// - A column belongs to a side when the side's first table record names its table (record and
//   column equal by both names when the record has a qualifier, else the record's name is the
//   column's table). It needs alignment unless it belongs there and already has as many rows as
//   the side's timeline.
// - Align: the anchor of a point is the last non-null row at or before it (before the first
//   point, the row just before it whatever its value, or the first row); CONSTANT takes the
//   anchor's value, LINEAR interpolates between the anchor and the next non-null row. Rows at
//   the last point beyond the timeline's own count are kept (duplicates). An empty timeline
//   empties the column.
// - Merge: every row is kept as it is (nulls included); each point between rows takes the value
//   of the row before it (CONSTANT) or the interpolation towards the next row (LINEAR). An empty
//   timeline leaves the column as it is.
// - Limit direction: BACKWARD lets the first row's value reach the points before it, FORWARD the
//   last anchor's value (never extrapolated) the points after the rows; otherwise those are null,
//   but for a point repeated at the last anchor's own time, which takes its value.
// - LINEAR: an interpolation with a null anchor or row is null; in int64 (and count) columns the
//   value is truncated toward zero, and one that is not finite or not representable is null.
//   Over a byte-string or timestamp column (with a non-empty timeline) it throws 0xB1000022 as
//   an mvl_error_t before the column is touched.
// - A rebuilt column keeps the source's type and origin; its state store is emptied and its
//   aggregation is the plain column's. Null byte strings are one shared empty buffer.
// Calling thread; the column is modified in place, so every holder of it sees the result.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "client/api.h"
#include "client/wire/column_request_key.h"
#include "query/planner/timestamped_column.h"
#include "query/planning/join_plan.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

using timeline_view = std::span<const mvl::timespec>;

// Each storage's null: INT64_MIN, any NaN, an empty or missing byte string, the null time point.
inline bool is_null_row(std::int64_t v) noexcept {
    return v == std::numeric_limits<std::int64_t>::min();
}
inline bool is_null_row(double v) noexcept {
    return std::isnan(v);
}
inline bool is_null_row(const mvl::shared_buffer& v) noexcept {
    return !v || v->size() == 0;
}
inline bool is_null_row(const mvl::timespec& v) noexcept {
    return v.is_null();
}

// The table a record names: the record's table and column when it is qualified, else its name.
bool column_of_table_record(const table_column_id& column, const identifier& record);
bool column_belongs_to_side(const table_column_id& column, const join_side& side);
bool column_needs_alignment(const timestamped_column& column, const table_column_id& id,
                            const join_side& side);
// Both sides list the same tables, in the same order.
bool is_self_join(const join_plan& plan);

mvl_error_t align_column_to_join(const join_plan& plan, const table_column_id& id, timeline_view merged,
                                 timestamped_column& column);

void align_column_to_timeline(timestamped_column& column, timeline_view timeline,
                              const interpolation_spec& interpolation);
void merge_timeline_into_column(timestamped_column& column, timeline_view timeline,
                                const interpolation_spec& interpolation);

void replace_column_contents(timestamped_column& rebuilt, timestamped_column& source);

// The monotonic linear interpolation between (a, va) and (b, vb) at t; times as seconds in
// double precision.
double interpolate_at(const mvl::timespec& a, double va, const mvl::timespec& b, double vb,
                      const mvl::timespec& t) noexcept;

}  // namespace mvl::query
