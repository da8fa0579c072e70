#include "query/execution/select_executor.h"

#include <cstdint>

#include "query/execution/asof_join_execution.h"
#include "query/execution/column_fills.h"
#include "query/execution/pivot_path.h"
#include "query/execution/restrict_deduplication.h"
#include "query/execution/scan_results.h"

namespace mvl::query {

namespace {

bool is_asof(join_type kind) noexcept {
    const auto k = static_cast<std::uint8_t>(kind);
    return k >= static_cast<std::uint8_t>(join_type::asof_left) &&
           k <= static_cast<std::uint8_t>(join_type::asof_right_time);
}

mvl_error_t run_path(const select_path& path, statement_environment& environment, api::handle* client,
                     query_context& context) {
    return path ? path(environment, client, context) : MVL_SUCCESS;
}

// Groups of several FROM tables that the nodes formed, merged into one accumulator.
bool merges_node_groups(const query_context& context) noexcept {
    const bool grouped = !context.group_by_columns.empty() || context.group_by_duration.has_calendar_part() ||
                         context.group_by_duration.has_clock_part();
    return grouped && context.tables.size() > 1 && !context.group_by_table && !is_asof(context.join.kind) &&
           context.pivot.column.empty();
}

}  // namespace

select_paths select_paths_defaults() {
    return {
        [](statement_environment& environment, api::handle*, query_context&) {
            return prune_column_requests(environment);
        },
        execute_asof_join,
        run_late_steps_then_pivot,
        execute_aggregation,
    };
}

select_outcome execute_select(statement_environment& environment, api::handle* client,
                              query_context& context) {
    return execute_select(environment, client, context, select_paths_defaults());
}

select_outcome execute_select(statement_environment& environment, api::handle* client, query_context& context,
                              const select_paths& paths) {
    const bool has_pivot = !context.pivot.column.empty();
    if (environment.selected == nullptr || environment.output_names == nullptr || environment.node_truth == 2)
        return select_outcome(evaluated_tables{});
    if (!has_pivot && (environment.selected->empty() || environment.output_names->empty()))
        return select_outcome(evaluated_tables{});

    if (environment.restricted) {
        const mvl_error_t status = run_path(paths.prune, environment, client, context);
        if (is_error(status)) return select_outcome(status);
    }
    if (is_asof(context.join.kind)) {
        const mvl_error_t status = run_path(paths.asof_join, environment, client, context);
        if (is_error(status)) return select_outcome(status);
    } else if (has_pivot) {
        const mvl_error_t status = run_path(paths.late_steps, environment, client, context);
        if (is_error(status)) return select_outcome(status);
    }
    if (context.aggregate_locally) {
        const mvl_error_t status = run_path(paths.aggregation, environment, client, context);
        if (is_error(status)) return select_outcome(status);
    } else if (merges_node_groups(context)) {
        // A group the nodes of several tables returned sits under "$multitables": the selected
        // entries gain the forms that read it, as the local aggregation's do.
        // By a duration alone the groups are filed already: an entry or its form that reads a
        // column not filed goes beside the other (a row of NULL per bucket otherwise).
        merge_select_items(context.pending_expressions,
                           context.group_by_columns.empty() ? &environment.columns : nullptr);
    }
    // Grouped over several tables, the items written with their table read the one block of
    // rows the groups went to (by a duration alone those kept apart as "t.c", not their forms).
    if (context.tables.size() > 1 && !context.group_by_table && !is_asof(context.join.kind) && !has_pivot)
        read_from_one_block(context.pending_expressions, environment.columns);
    const group_by_shape group_by =
        shape_of(context.group_by_duration, static_cast<std::uint32_t>(context.group_by_columns.size()));
    return evaluate_per_table(environment, client, environment.columns, context.from.table_aliases,
                              *environment.selected, group_by, environment.group_by_table, &context.token);
}

}  // namespace mvl::query
