#include "query/evaluation/aggregation_node.h"

#include <memory>
#include <string_view>

#include "client/wire/aggregation_kinds.h"
#include "client/wire/aggregation_merge.h"
#include "query/evaluation/aggregate_column.h"
#include "query/evaluation/column_references.h"

namespace mvl::query {

namespace {

// The rows of the operand's tables as one column in time order (the earlier element's first on a
// tie), for an aggregation whose state depends on the order of its rows: states folded per table
// overlap in time, and no merge of them gives the fold over the rows in time order. Null when
// fewer than two elements hold rows, or when their types differ (each is then folded alone).
std::shared_ptr<timestamped_column> rows_in_time_order(const evaluated_value& operand) {
    std::shared_ptr<timestamped_column> merged;
    std::size_t tables = 0;
    for (const evaluated_column& element : operand) {
        if (element.kind != evaluated_column_kind::column || !element.column || element.column->size() == 0)
            continue;
        if (merged && merged->type() != element.column->type()) return nullptr;
        if (!merged) {
            merged = std::make_shared<timestamped_column>(*element.column);
        } else {
            merged->merge_sorted_rows(timestamped_column(*element.column));
        }
        ++tables;
    }
    return tables > 1 ? merged : nullptr;
}

}  // namespace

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
    if (const auto rule = accumulator_kind_of(code);
        rule && depends_on_row_order(*rule) && !evaluator.merge_by_timestamp)
        if (const auto ordered = rows_in_time_order(operand))
            merged.column = aggregate_column(*ordered, code);
    out.clear();
    out.push_back(std::move(merged));
    return out;
}

}  // namespace mvl::query
