#include "query/execution/restriction_phase.h"

#include <algorithm>
#include <map>

namespace mvl::query {

std::vector<std::vector<sub_condition_table>> restriction_rounds(const query_context& context) {
    // Columns by table, each table's in column order.
    std::map<std::string, std::vector<std::pair<const identifier*, const column_restriction*>>> by_table;
    for (const auto& [column, restriction] : context.column_restrictions)
        by_table[column.table].emplace_back(&column, &restriction);
    std::vector<std::vector<sub_condition_table>> rounds;
    for (auto& [table, columns] : by_table) {
        std::sort(columns.begin(), columns.end(),
                  [](const auto& a, const auto& b) { return a.first->column < b.first->column; });
        const table_info* info = find_table_info(context.table_infos, table);
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (rounds.size() <= k) rounds.emplace_back();
            const column_restriction& r = *columns[k].second;
            sub_condition_table& t = rounds[k].emplace_back();
            t.name = table;
            t.shard_size_ms = info != nullptr ? info->shard_size : 0;
            t.column = {r.column_type, static_cast<std::int64_t>(r.column_index), r.column_symtable};
            t.ranges = context.time_ranges;
            t.condition = r.condition;
            t.uses_previous = k > 0;
        }
    }
    return rounds;
}

mvl_error_t compute_restrictions(const select_execution_view& view, statement_environment& environment,
                                 const sub_condition_evaluator& evaluate) {
    const query_context& context = view.context;
    if (context.column_restrictions.empty()) return MVL_SUCCESS;
    row_selection_map kept;
    for (const std::vector<sub_condition_table>& round : restriction_rounds(context)) {
        pre_evaluation_state state{evaluate, {}, 0, &kept};
        state.results.reserve(round.size());
        if (const mvl_error_t status = evaluate_table_set(state, round); is_error(status)) return status;
        // A table without a column in this round keeps what the earlier rounds selected.
        for (auto& [table, ranges] : state.results) kept[table] = std::move(ranges);
    }
    environment.row_selections.reserve(std::max(environment.row_selections.size(), kept.size()));
    if (nothing_selected(kept)) {
        environment.row_selections.clear();
        return MVL_SUCCESS;
    }
    drop_unselected_rows(kept);
    for (auto& [table, ranges] : kept)
        if (!ranges.empty()) environment.row_selections[table] = std::move(ranges);
    return MVL_SUCCESS;
}

mvl_error_t compute_restrictions(api::handle& client, const select_execution_view& view,
                                 statement_environment& environment) {
    return compute_restrictions(view, environment, ring_sub_condition_evaluator(client, view.context.token));
}

}  // namespace mvl::query
