/*
 * Planning of an ASOF join runs in two stages that share the query context. plan_asof_join looks
 * at the parsed join clause and the pending expressions and refuses shapes that cannot be joined.
 * plan_join_tables then fills context.join: the clause's settings first, then the table sides
 * through check_join_sides, and last the timelines. Both sides are copied from context.from, so
 * the tables must be resolved before it runs. The refusals made here append their message to
 * context.messages and return a status, which ends the step.
 */
#include "query/planning/asof_join_planning.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "client/requests/timestamps_read.h"
#include "query/planning/group_by_planning.h"
#include "query/runner/query_context.h"
#include "query/tree/tree_inspections.h"
#include "query/tree/tree_printer.h"

namespace mvl::query {

namespace {

// Looks at the listed ranges alone; no generator is run to answer.
bool has_range(const time_ranges_spec& spec) {
    return !spec.ranges.empty();
}

// One broken count rule: its message and the count it names.
mvl_error_t refuse_join(query_context& context, std::string message) {
    context.messages.push_back(std::move(message));
    return MVL_E_INVALID_QUERY;
}

// Compares pairwise in the sets' own order. Passing both end iterators makes sets of different
// sizes unequal instead of reading past the shorter one; two empty sets are equal.
bool same_tables(const identifier_set& a, const identifier_set& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), identifier::equals);
}

}  // namespace

// Sorting puts equal texts side by side, so the first adjacent pair is also the smallest repeated
// text: b, a, b, a sorts to a, a, b, b and gives a. An alias and another entry's printed
// expression share one list, so they clash if their texts match.
std::string find_duplicate_output_name(const std::list<selected_entry>& selected) {
    std::vector<std::string> texts;
    texts.reserve(selected.size());
    for (const selected_entry& entry : selected)
        texts.push_back(entry.name.empty() ? to_string(entry.expression, true) : entry.name);
    std::sort(texts.begin(), texts.end());
    const auto twice = std::adjacent_find(texts.begin(), texts.end());
    return twice == texts.end() ? std::string{} : *twice;
}

mvl_error_t plan_asof_join(const ast::parsed_select& select, query_context& context) {
    const joined_keys& join = select.from;
    if (join.right_tables.empty()) {
        // This kind can do without right tables because its right timeline comes from the clause's
        // interval, which therefore must not be empty.
        if (join.kind != join_type::asof_right_time) {
            context.messages.emplace_back("Need a right table for the asof join");
            return MVL_E_INVALID_ARGUMENT;
        }
        if (!has_range(join.time_ranges)) {
            context.messages.emplace_back("Need a range interval for time asof join");
            return MVL_E_INVALID_ARGUMENT;
        }
    }
    const std::string twice = find_duplicate_output_name(context.pending_expressions);
    if (!twice.empty())
        return refuse_join(context, fmt::format("ASOF JOIN requested twice the same column '{}'.", twice));
    return MVL_SUCCESS;
}

// Branches on plan.kind, so the kind must be set before the call. The sides are copied before the
// counts are checked and stay in the plan even when the join is refused.
mvl_error_t check_join_sides(query_context& context) {
    join_plan& plan = context.join;
    plan.left.tables = context.from.left.tables;
    plan.right.tables = context.from.right.tables;
    const std::size_t left = plan.left.tables.size();
    const std::size_t right = plan.right.tables.size();
    switch (plan.kind) {
        case join_type::asof_left:
            if (left != 1)
                return refuse_join(context, fmt::format("A left asof join requires exactly one timeseries to "
                                                        "join against on the left. {} were specified.",
                                                        left));
            if (right == 0) return refuse_join(context, "Could not find any table to join against.");
            break;
        case join_type::asof_right:
            if (right != 1)
                return refuse_join(context,
                                   fmt::format("A right asof join requires exactly one timeseries to "
                                               "join against on the right. {} were specified.",
                                               right));
            if (left == 0) return refuse_join(context, "Could not find any table to join against.");
            break;
        case join_type::asof_full:
            if (left != 1)
                return refuse_join(context, fmt::format("A full asof join requires exactly one timeseries to "
                                                        "join against on each side. {} were specified on "
                                                        "the left.",
                                                        left));
            if (right != 1)
                return refuse_join(context, fmt::format("A full asof join requires exactly one timeseries to "
                                                        "join against on each side. {} were specified on "
                                                        "the right.",
                                                        right));
            break;
        // Any number of left tables from one up passes, and the right count is not checked.
        case join_type::asof_right_time:
            if (left == 0)
                return refuse_join(context,
                                   "Could not find any table to join against the specified time range.");
            break;
        default:
            break;
    }
    return MVL_SUCCESS;
}

mvl_error_t fetch_join_side_timestamps(api::handle& h, query_context& context, join_side& side) {
    // A side without tables succeeds and keeps its timeline unchanged.
    if (side.tables.empty()) return MVL_SUCCESS;
    // The count rules let a side that is read hold exactly one table, so the first is the whole
    // side.
    const identifier& first = *side.tables.begin();
    // An identifier without a qualifier carries the table name in its column part. The view points
    // into the set's element, so side.tables must not change while it is used.
    const std::string_view name = first.table.empty() ? std::string_view(first.column) : first.table;
    const table_info* info = find_table_info(context.table_infos, name);
    if (info == nullptr) {
        context.messages.push_back(fmt::format("Missing information about table '{}'", name));
        return MVL_E_ALIAS_NOT_FOUND;
    }
    client::timeseries_table_record table{info->name, info->shard_size, {}};
    table.columns.reserve(info->columns.size());
    for (const auto& [column, description] : info->columns)
        table.columns.push_back({column, static_cast<std::uint64_t>(description.index)});
    // Reading into a local set means a failed request leaves the side's earlier timeline in place.
    client::timestamp_set read;
    const mvl_error_t status =
        client::ts_get_timestamps(h, read, context.token, table, {}, context.time_ranges, 0, {});
    if (status != MVL_SUCCESS) return status;
    side.timeline.assign(read.begin(), read.end());
    return MVL_SUCCESS;
}

mvl_error_t plan_join_tables(api::handle& h, const ast::parsed_select& select, query_context& context) {
    join_plan& plan = context.join;
    plan.kind = select.from.kind;
    plan.interpolation = select.from.interpolation;
    plan.lookback = select.from.lookback;
    if (const mvl_error_t status = check_join_sides(context); is_error(status)) return status;
    if (plan.kind == join_type::asof_right_time) {
        const time_ranges_spec& spec = select.from.time_ranges;
        const std::vector<time::interval> ranges =
            is_generating(spec) ? apply_time_range_generators(spec) : spec.ranges;
        // Clearing first keeps begins from an earlier plan out. Ranges beginning at 10:00, 09:00
        // and 10:00 give 09:00, 10:00, 10:00.
        plan.right.timeline.clear();
        for (const time::interval& range : ranges) plan.right.timeline.push_back(range.begin);
        std::stable_sort(plan.right.timeline.begin(), plan.right.timeline.end());
        return MVL_SUCCESS;
    }
    // Success is returned with both timelines untouched, so an empty timeline after this step does
    // not prove that a side has no rows.
    if (same_tables(plan.left.tables, plan.right.tables) ||
        context.where_truth == 3 /* depends on the rows */)
        return MVL_SUCCESS;
    // A full join sets both flags. The left side is read first, and its failure skips the right
    // read; if the right read fails, the left timeline stays filled.
    const bool left = plan.kind == join_type::asof_left || plan.kind == join_type::asof_full;
    const bool right = plan.kind == join_type::asof_right || plan.kind == join_type::asof_full;
    if (left)
        if (const mvl_error_t status = fetch_join_side_timestamps(h, context, plan.left);
            status != MVL_SUCCESS)
            return status;
    if (right)
        if (const mvl_error_t status = fetch_join_side_timestamps(h, context, plan.right);
            status != MVL_SUCCESS)
            return status;
    return MVL_SUCCESS;
}

}  // namespace mvl::query
