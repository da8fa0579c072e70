#include "query/execution/materialized_operands.h"

#include <fmt/format.h>

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "query/tree/tree_inspections.h"
#include "query/tree/tree_walk.h"
#include "runtime/names/entry_id.h"

namespace mvl::query {

namespace {

bool table_has_column_name(const column_request_table& columns, const std::string& name) {
    for (const auto& entry : columns)
        if (entry.first.column.column == name) return true;
    return false;
}

std::string generated_column_name(aggregation_operand_inputs& inputs) {
    const column_request_table& columns = inputs.environment->columns;
    for (std::size_t n = columns.size();; ++n) {
        std::string name = fmt::format("..groupby{}", n);
        if (inputs.issued_names.count(name) == 0 && !table_has_column_name(columns, name)) {
            inputs.issued_names.insert(name);
            return name;
        }
    }
}

// The one table every column of the operand is written with (a.v * 1), as the stored column's
// reference names it; none when a column is unqualified or tables differ.
std::optional<identifier> written_with_one_table(const expression& operand, std::string name) {
    std::optional<identifier> out;
    for (const column_request_key& key : collect_column_requests(operand)) {
        if (key.column.table.empty() || (out && out->table != key.column.table)) return std::nullopt;
        if (!out) {
            out.emplace(name);
            out->table = key.column.table;
            out->table_identity = key.column.table_id;
        }
    }
    return out;
}

// The node's operand evaluated per table and stored; the new node reads the stored column (with
// its table where asked and the operand is written with one).
std::optional<expression> materialize_aggregation_operand(aggregation_operand_inputs& inputs,
                                                          const unary_node<aggregation_op>& node,
                                                          mvl_error_t& status) {
    statement_environment& environment = *inputs.environment;
    expression_outcome outcome = execute_expression(environment, node->operand, inputs.client,
                                                    environment.columns, *inputs.table_names, false, false);
    if (!outcome.has_value()) {
        status = outcome.status();
        return std::nullopt;
    }
    std::string name = generated_column_name(inputs);
    // The results name their tables by views into the column table's keys: every key is built
    // before the first insertion, which may move those keys.
    std::vector<std::pair<column_request_key, std::shared_ptr<timestamped_column>>> generated;
    generated.reserve(outcome.value().size());
    for (evaluated_column& element : outcome.value()) {
        column_request_key key;
        key.column.table = std::string(element.table);
        key.column.table_id = chord::make_id(key.column.table.c_str(), key.column.table.size() + 1);
        key.column.column = name;
        generated.emplace_back(std::move(key), std::move(element.column));
    }
    for (auto& [key, column] : generated) environment.columns.try_emplace(std::move(key), std::move(column));
    std::optional<identifier> read;
    if (inputs.qualify_written_with_table) read = written_with_one_table(node->operand, name);
    if (!read) read.emplace(std::move(name));
    return expression(
        unary_node<aggregation_op>(make_expression_node(expression(std::move(*read)), node->op)));
}

}  // namespace

mvl_error_t prepare_item_aggregations(aggregation_operand_inputs& inputs, expression& item) {
    mvl_error_t failure = MVL_SUCCESS;
    // A leaf of the rebuild is any tree kept as it is or replaced whole; nothing more is
    // materialized once an evaluation failed.
    const auto leaf = [&](const expression& tree) -> std::optional<expression> {
        column_request_key key;
        if (is_error(failure) || extract_aggregated_column(&tree, key)) return tree;
        if (tree.index() == expression_index::aggregation_op) {
            auto rewritten = materialize_aggregation_operand(
                inputs, std::get<expression_index::aggregation_op>(tree), failure);
            return rewritten ? std::move(*rewritten) : tree;
        }
        if (tree_walk::operands_of(tree).count == 0) return tree;
        return std::nullopt;
    };
    const auto node = [](const expression&, const auto& handle, std::span<expression> operands) {
        return tree_walk::node_like<expression>(handle, operands);
    };
    expression rewritten = tree_walk::rebuild<expression>(item, leaf, node);
    if (is_error(failure)) return failure;
    item = std::move(rewritten);
    return failure;  // success, or an outcome that is no error (its node kept its operand)
}

}  // namespace mvl::query
