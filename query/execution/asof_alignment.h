// The ASOF JOIN alignment over the columns a statement received: the sides' timelines recomputed
// from those columns when planning could not read them, the unqualified columns merged into
// "$multitables" (asof_column_merge.h), every column aligned or merged onto the timeline its join
// kind and side call for (query/shaping/asof_fill.h), and, with a LOOKBACK, the rows before the
// statement's range dropped.
//
// - plan_join_timelines(): a copy of the planned join whose left timeline ("asof left", "asof
//   full") and right timeline ("asof right", "asof full") are the side timelines of the side's
//   first table; "asof right time" keeps both as planned. The planned join is never changed.
// - side_timeline(): the sorted multiset union of the non-null time points of every received
//   column of the table (a point occurs as often as in the column that holds it most often); a
//   column equal to what is gathered so far adds nothing and costs one comparison.
// - timeline_with_row_counts(): a timeline read as distinct times (planning's timestamp read) with
//   each point repeated as often as the received column of the table holding most rows there has
//   rows (null ones too), so that every row of a time gives a joined row; each point at least once.
// - plan_join_timelines_with_row_counts(): a copy of the planned join whose left ("asof left",
//   "asof full") and right ("asof right", "asof full") timelines count the rows so.
// - non_null_timestamps(): appends, in row order, the time of every row whose value is not its
//   storage's null (INT64_MIN, any NaN, an empty or missing byte string, the null time point).
// - align_asof_join_columns(): with a PIVOT column the merged timeline is the planned left and
//   right timelines merged (a point in both occurs twice), else empty; then the unqualified merge,
//   then per column the fill and, when the planned LOOKBACK is not zero, the trim before the begin
//   of the statement's first range (no range, no trim). The first error status is returned: a
//   refusal of the merge, or the fill's 0xB1000022 (LINEAR over byte strings or time points);
//   columns already aligned stay aligned. Other non-zero statuses count as success.
// - trim_before_range_start(): drops the rows before `start` (found by bisection), whatever the
//   storage; the others keep their order.
// Calling thread; the shared columns of the environment are changed in place.
#pragma once

#include <list>
#include <vector>

#include "client/api.h"
#include "query/planner/timestamped_column.h"
#include "query/planning/join_plan.h"
#include "query/runner/query_context.h"
#include "query/tree/selected_entry.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

// What the alignment reads of a statement beyond its environment.
struct asof_statement {
    const join_plan& planned;
    bool has_pivot = false;
    std::list<selected_entry>& selected;
};

void non_null_timestamps(const timestamped_column& column, std::vector<mvl::timespec>& timeline);

std::vector<mvl::timespec> side_timeline(const statement_environment& environment, const identifier& table);

join_plan plan_join_timelines(const join_plan& planned, const statement_environment& environment);

std::vector<mvl::timespec> timeline_with_row_counts(const std::vector<mvl::timespec>& timeline,
                                                    const statement_environment& environment,
                                                    const identifier& table);

join_plan plan_join_timelines_with_row_counts(const join_plan& planned,
                                              const statement_environment& environment);

mvl_error_t align_asof_join_columns(const join_plan& plan, const asof_statement& statement,
                                    statement_environment& environment);

void trim_before_range_start(const mvl::timespec& start, timestamped_column& column);

}  // namespace mvl::query
