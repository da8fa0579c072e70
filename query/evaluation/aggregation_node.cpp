#include "query/evaluation/aggregation_node.h"

#include <string_view>

#include "query/evaluation/aggregate_column.h"
#include "query/evaluation/column_references.h"

namespace mvl::query {

evaluated_value evaluate_aggregation_node(const expression_evaluator& evaluator, aggregation_type code,
                                          const evaluated_value& operand) {
    evaluated_value out;
    out.reserve(operand.size());
    for (const evaluated_column& element : operand) {
        evaluated_column aggregated{element.table, element.kind, nullptr};
        const bool has_values =
            element.kind == evaluated_column_kind::constant || element.kind == evaluated_column_kind::column;
        if (has_values && element.column) aggregated.column = aggregate_column(*element.column, code);
        out.push_back(std::move(aggregated));
    }
    if (!evaluator.merge_tables || out.size() < 2) return out;
    evaluated_column merged = std::move(out.back());
    out.pop_back();
    // Once two different tables met, the result stays without a table: a third name must not
    // take the empty name's place.
    bool mixed = false;
    for (const evaluated_column& q : out) {
        if (!q.column) continue;
        if (!mixed) {
            const std::string_view combined = combine_table_names(merged.table, q.table);
            mixed = combined.empty() && !merged.table.empty() && !q.table.empty();
            merged.table = combined;
        }
        merged.column =
            merged.column ? merge_aggregated_columns(*merged.column, *q.column, evaluator.merge_by_timestamp)
                          : q.column;
    }
    out.clear();
    out.push_back(std::move(merged));
    return out;
}

}  // namespace mvl::query
