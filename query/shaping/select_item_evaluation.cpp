#include "query/shaping/select_item_evaluation.h"

#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "query/shaping/row_assembly.h"
#include "query/tree/repeated_entries.h"
#include "query/tree/tree_inspections.h"

namespace mvl::query {

namespace {

// The columns filed under no table hold a value each.
bool is_literal(const evaluated_item& item) {
    return item.column->size() == 1;
}

// The one value of a literal's column at each of the times.
std::shared_ptr<timestamped_column> spread_over(const timestamped_column& literal,
                                                const std::vector<mvl::timespec>& times) {
    auto out = std::make_shared<timestamped_column>(literal);
    std::visit(
        [&](const auto& rows) {
            using rows_type = std::decay_t<decltype(rows)>;
            rows_type spread;
            spread.times = times;
            const auto& value = rows.values.front();
            if constexpr (std::is_same_v<typename rows_type::value_type, mvl::shared_buffer>) {
                // Each row its own bytes: a result takes its cells' bytes.
                spread.values.reserve(times.size());
                for (std::size_t i = 0; i < times.size(); ++i)
                    spread.values.push_back(value ? mvl::make_shared_buffer(value->data(), value->size())
                                                  : value);
            } else {
                spread.values.assign(times.size(), value);
            }
            out->take_rows(std::move(spread));
        },
        literal.storage());
    return out;
}

// A literal owes its value on every row: beside a table's rows it is spread to their times (those
// of the table's first column with rows; none when no column has any), and no row of its own
// stays. Without a table to go with it stays the one row it is.
void spread_literals(evaluated_tables& tables) {
    const auto literals = tables.find(std::string_view{});
    if (literals == tables.end() || tables.size() == 1) return;
    for (const evaluated_item& item : literals->second)
        if (!is_literal(item)) return;
    bool spread = false;
    for (auto& [name, items] : tables) {
        if (name.empty()) continue;
        const timestamped_column* rows = nullptr;
        for (const evaluated_item& item : items)
            if (rows == nullptr || rows->size() == 0) rows = item.column.get();
        if (rows == nullptr) continue;
        const std::vector<mvl::timespec> times =
            std::visit([](const auto& r) { return r.times; }, rows->storage());
        for (const evaluated_item& literal : literals->second)
            items.push_back({literal.name, literal.expression, literal.position, literal.hidden,
                             spread_over(*literal.column, times)});
        spread = true;
    }
    if (spread) tables.erase(literals);
}

struct filed_item {
    std::string_view table;
    evaluated_item item;
};

// Without GROUP BY a column made from the columns of several tables (an aggregation merged across
// them) stands at its own time, as a table's column does; under the empty name it would be taken
// for a literal and spread over another table's rows.
std::string_view filed_under(const evaluated_column& element, bool ungrouped) {
    if (ungrouped && element.table.empty() && element.kind == evaluated_column_kind::column)
        return multiple_tables_name;
    return element.table;
}

// Whether the item names a column with its table.
bool names_a_table(const expression& e) {
    return walk_aggregated_columns(
        e, [](const column_request_key& key) { return !key.column.table.empty(); }, [] { return true; });
}

// Without GROUP BY the aggregations at one time share a row, as over one table: beside one merged
// across the tables, an unqualified item that only one table fed goes under "$multitables" too. A
// table's own rows (a column not aggregated), an item written with its table (a column of that
// table's rows) and a PIVOT's values (none merged) keep their tables.
void gather_aggregations(std::vector<filed_item>& filed) {
    bool merged = false;
    for (const filed_item& f : filed) {
        if (f.table.empty()) continue;
        if (f.item.column->aggregation() == aggregation_type::none) return;
        merged = merged || f.table == multiple_tables_name;
    }
    if (!merged) return;
    for (filed_item& f : filed)
        if (!f.table.empty() && !names_a_table(f.item.expression)) f.table = multiple_tables_name;
}

}  // namespace

select_outcome evaluate_per_table(statement_environment& environment, api::handle* client,
                                  const column_request_table& columns, const table_name_map& table_names,
                                  const std::list<selected_entry>& entries, const group_by_shape& group_by,
                                  bool group_by_table, const client::transaction_token* token) {
    const bool merge_tables = group_by.columns == 0 && !group_by_table;
    const bool merge_by_timestamp = group_by.has_duration();
    const bool ungrouped = group_by.columns == 0 && !group_by.has_duration() && !group_by_table;
    std::vector<filed_item> filed;
    // A second column of an entry printing alike would be merged in as rows of its own.
    repeated_entries evaluated;
    for (const selected_entry& entry : entries) {
        if (evaluated.repeats(entry)) continue;
        expression_outcome outcome = execute_expression(environment, entry.expression, client, columns,
                                                        table_names, merge_tables, merge_by_timestamp, token);
        if (!outcome.has_value()) return select_outcome(outcome.status());
        for (evaluated_column& element : outcome.value()) {
            if (!element.column) continue;
            filed.push_back(
                {filed_under(element, ungrouped),
                 {entry.name, entry.expression, entry.position, entry.hidden, std::move(element.column)}});
        }
    }
    if (ungrouped) gather_aggregations(filed);
    evaluated_tables tables;
    for (filed_item& f : filed) {
        auto at = tables.find(f.table);
        if (at == tables.end())
            at = tables.emplace(std::string(f.table), std::vector<evaluated_item>{}).first;
        at->second.push_back(std::move(f.item));
    }
    if (ungrouped) spread_literals(tables);
    return select_outcome(std::move(tables));
}

}  // namespace mvl::query
