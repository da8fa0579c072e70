#include "query/execution/aggregation_execution.h"

#include <span>
#include <utility>

#include "query/execution/materialized_operands.h"
#include "query/execution/scan_results.h"
#include "query/execution/select_executor.h"
#include "query/tree/join_kinds.h"
#include "query/tree/tree_inspections.h"

namespace mvl::query {

namespace {

// Left computed, an aggregation has no column to scan; its own columns are no group values.
std::vector<column_request_key> requests_of(const expression& root) {
    std::vector<column_request_key> requests;
    walk_aggregated_columns(
        root,
        [&](column_request_key key) {
            requests.push_back(std::move(key));
            return MVL_SUCCESS;
        },
        [] { return false; });
    return requests;
}

}  // namespace

std::vector<scan_item> scan_items_of(const std::list<selected_entry>& selected) {
    std::vector<scan_item> items;
    items.reserve(selected.size());
    for (const selected_entry& entry : selected)
        items.push_back({entry.position.value_or(0), requests_of(entry.expression)});
    return items;
}

group_by_spec scan_group_by_of(const query_context& context) {
    group_by_spec spec;
    spec.duration = context.group_by_duration;
    for (const auto& [table, columns] : context.group_by_columns) {
        std::vector<std::string> names;
        names.reserve(columns.size());
        for (const indexed_column& column : columns) names.push_back(column.name);
        spec.columns.emplace_back(api::entry_key(table.table_identity, table.table), std::move(names));
    }
    return spec;
}

mvl_error_t execute_aggregation(statement_environment& environment, api::handle* client,
                                query_context& context) {
    if (environment.columns.empty()) return MVL_SUCCESS;
    std::list<selected_entry>& selected = context.pending_expressions;

    aggregation_operand_inputs inputs;
    inputs.environment = &environment;
    inputs.client = client;
    inputs.table_names = &context.from.table_aliases;
    for (selected_entry& entry : selected)
        if (const mvl_error_t status = prepare_item_aggregations(inputs, entry.expression); is_error(status))
            return status;

    const std::vector<scan_item> items = scan_items_of(selected);
    const group_by_spec group_by = scan_group_by_of(context);
    scan_state state;
    const scan_context scan{environment.columns, items, group_by, state};
    const bool joined = is_asof_join(context.join.kind);
    if (joined) {
        scan_tables(scan, api::entry_key());
    } else {
        for (const named_table& table : context.tables) scan_tables(scan, table.key);
    }
    environment.columns.clear();

    // Only groups that several tables fed are keyed "$multitables"; over one table the added
    // forms would show every column twice.
    if (!joined && context.tables.size() > 1 && !context.group_by_table) merge_select_items(selected);
    const std::span<const time::interval> ranges =
        environment.time_ranges != nullptr ? std::span<const time::interval>(*environment.time_ranges)
                                           : std::span<const time::interval>();
    return extract_scan_results(state, ranges, environment);
}

}  // namespace mvl::query
