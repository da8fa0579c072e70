#include "query/shaping/select_item_evaluation.h"

#include <utility>

namespace mvl::query {

select_outcome evaluate_per_table(statement_environment& environment, api::handle* client,
                                  const column_request_table& columns, const table_name_map& table_names,
                                  const std::list<selected_entry>& entries, const group_by_shape& group_by,
                                  bool group_by_table, const client::transaction_token* token) {
    const bool merge_tables = group_by.columns == 0 && !group_by_table;
    const bool merge_by_timestamp = group_by.has_duration();
    evaluated_tables tables;
    for (const selected_entry& entry : entries) {
        expression_outcome outcome = execute_expression(environment, entry.expression, client, columns,
                                                        table_names, merge_tables, merge_by_timestamp, token);
        if (!outcome.has_value()) return select_outcome(outcome.status());
        for (evaluated_column& element : outcome.value()) {
            if (!element.column) continue;
            auto filed = tables.find(element.table);
            if (filed == tables.end())
                filed = tables.emplace(std::string(element.table), std::vector<evaluated_item>{}).first;
            filed->second.push_back(
                {entry.name, entry.expression, entry.position, entry.hidden, std::move(element.column)});
        }
    }
    return select_outcome(std::move(tables));
}

}  // namespace mvl::query
