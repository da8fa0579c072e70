/*
 * Brings the columns received for an ASOF JOIN onto common timelines. The plan functions return a
 * copy of the planned join with timelines taken from, or counted against, the received columns;
 * align_asof_join_columns then takes that plan, merges the unqualified columns, fills each column
 * and trims it if a lookback asks for it. Comparisons walk sorted times, so order matters
 * throughout, and columns are changed in place through the environment.
 */
#include "query/execution/asof_alignment.h"

#include <algorithm>
#include <iterator>

#include "query/execution/asof_column_merge.h"
#include "query/shaping/asof_fill.h"

namespace mvl::query {

// The list is appended to and never cleared here, so a caller that wants one column's points has
// to empty it first, as side_timeline does.
void non_null_timestamps(const timestamped_column& column, std::vector<mvl::timespec>& timeline) {
    std::visit(
        [&](const auto& rows) {
            for (std::size_t i = 0; i < rows.times.size(); ++i)
                if (!is_null_row(rows.values[i])) timeline.push_back(rows.times[i]);
        },
        column.storage());
}

std::vector<mvl::timespec> side_timeline(const statement_environment& environment, const identifier& table) {
    std::vector<mvl::timespec> timeline;
    std::vector<mvl::timespec> points;
    for (const auto& [key, column] : environment.columns) {
        if (!column || !column_of_table_record(key.column, table)) continue;
        points.clear();
        non_null_timestamps(*column, points);
        // The union of a list with itself is that list, so skipping changes nothing. An all-null
        // first column also stops here, since both lists are empty.
        if (points == timeline) continue;
        // The union below reads sorted runs; received columns normally are already.
        if (!std::is_sorted(points.begin(), points.end())) std::stable_sort(points.begin(), points.end());
        std::vector<mvl::timespec> joined;
        joined.reserve(points.size() + timeline.size());
        // set_union keeps a repeated point as often as the input holding it most often: {1, 2, 2}
        // with {2, 3} gives {1, 2, 2, 3}. Its output may not overlap its inputs, hence the
        // separate vector and the swap.
        std::set_union(timeline.begin(), timeline.end(), points.begin(), points.end(),
                       std::back_inserter(joined));
        timeline.swap(joined);
    }
    return timeline;
}

// Expects distinct, ascending points and columns sorted by time. With timeline {1, 2} and column
// times {1, 2, 2} the counts become 1 and 2, and the result is {1, 2, 2}.
std::vector<mvl::timespec> timeline_with_row_counts(const std::vector<mvl::timespec>& timeline,
                                                    const statement_environment& environment,
                                                    const identifier& table) {
    std::vector<std::size_t> most(timeline.size(), 1);
    bool repeated = false;
    for (const auto& [key, column] : environment.columns) {
        if (!column || !column_of_table_record(key.column, table)) continue;
        // The spelled-out return type keeps this a reference to the column's own times; a deduced
        // one would copy the vector.
        const std::vector<mvl::timespec>& times =
            std::visit([](const auto& rows) -> const std::vector<mvl::timespec>& { return rows.times; },
                       column->storage());
        // j only moves forward, so one pass covers the column. A point repeated in the timeline
        // would find its rows already consumed.
        std::size_t j = 0;
        for (std::size_t i = 0; i < timeline.size(); ++i) {
            while (j < times.size() && times[j] < timeline[i]) ++j;
            std::size_t rows = 0;
            for (; j < times.size() && times[j] == timeline[i]; ++j) ++rows;
            if (rows > most[i]) most[i] = rows, repeated = true;
        }
    }
    if (!repeated) return timeline;
    std::vector<mvl::timespec> out;
    for (std::size_t i = 0; i < timeline.size(); ++i) out.insert(out.end(), most[i], timeline[i]);
    return out;
}

// A side without tables keeps its planned timeline here, whereas plan_join_timelines empties it.
join_plan plan_join_timelines_with_row_counts(const join_plan& planned,
                                              const statement_environment& environment) {
    join_plan plan = planned;
    const auto count = [&](join_side& side) {
        if (!side.tables.empty())
            side.timeline = timeline_with_row_counts(side.timeline, environment, *side.tables.begin());
    };
    if (plan.kind == join_type::asof_left || plan.kind == join_type::asof_full) count(plan.left);
    if (plan.kind == join_type::asof_right || plan.kind == join_type::asof_full) count(plan.right);
    return plan;
}

join_plan plan_join_timelines(const join_plan& planned, const statement_environment& environment) {
    join_plan plan = planned;
    const auto recompute = [&](join_side& side) {
        side.timeline = side.tables.empty() ? std::vector<mvl::timespec>()
                                            : side_timeline(environment, *side.tables.begin());
    };
    if (plan.kind == join_type::asof_left || plan.kind == join_type::asof_full) recompute(plan.left);
    if (plan.kind == join_type::asof_right || plan.kind == join_type::asof_full) recompute(plan.right);
    return plan;
}

mvl_error_t align_asof_join_columns(const join_plan& plan, const asof_statement& statement,
                                    statement_environment& environment) {
    std::vector<mvl::timespec> merged;
    if (statement.has_pivot) {
        // The merge reads the planned timelines, not those of plan, and needs both sorted.
        const join_plan& p = statement.planned;
        merged.reserve(p.left.timeline.size() + p.right.timeline.size());
        std::merge(p.left.timeline.begin(), p.left.timeline.end(), p.right.timeline.begin(),
                   p.right.timeline.end(), std::back_inserter(merged));
    }
    // Must come before the loop: it can add and remove entries of the map being iterated, and the
    // merged column has to be aligned as well.
    const mvl_error_t merge_status = merge_unqualified_asof_columns(environment, statement.selected);
    if (is_error(merge_status)) return merge_status;

    const bool trim = statement.planned.lookback != time::duration{} && environment.time_ranges != nullptr &&
                      !environment.time_ranges->empty();
    for (const auto& [key, column] : environment.columns) {
        if (!column) continue;
        // The alignment can report an error by return value or by throwing the status; both leave
        // as a returned status.
        try {
            const mvl_error_t status = align_column_to_join(plan, key.column, merged, *column);
            if (is_error(status)) return status;
        } catch (mvl_error_t status) {
            return status;
        }
        // Trimming after the fill lets rows before the start still supply values to later points.
        if (trim) trim_before_range_start(environment.time_ranges->front().begin, *column);
    }
    return MVL_SUCCESS;
}

// Needs ascending times. A row exactly at start stays; a start after the last row empties the
// column.
void trim_before_range_start(const mvl::timespec& start, timestamped_column& column) {
    // The column offers no writable view of its storage; the object itself is not const, so the
    // rows are dropped where they are, one block move per vector.
    std::visit(
        [&start](const auto& held) {
            auto& rows = const_cast<std::decay_t<decltype(held)>&>(held);
            const auto first = std::lower_bound(rows.times.begin(), rows.times.end(), start);
            // Taken as a number before the erase, which invalidates first. The same count is then
            // cut from the values, keeping both vectors in step: times {1, 2, 2, 5} with start 2
            // give a count of 1.
            const auto count = first - rows.times.begin();
            rows.times.erase(rows.times.begin(), first);
            rows.values.erase(rows.values.begin(), rows.values.begin() + count);
        },
        column.storage());
}

}  // namespace mvl::query
