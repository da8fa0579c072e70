/*
 * Evaluates an expression tree bottom-up, without recursing over its depth, and turns every
 * failure it handles into a status. execute_expression() gathers the borrowed inputs in an
 * evaluator and starts walk_expression(), which keeps pending nodes on one stack and finished
 * values on another. A node is answered from a fetched column, as a leaf, or by
 * evaluate_expression_node() once its operands' values are ready. Errors travel as exceptions
 * through all of this, and unwinding discards the values built so far.
 */
#include "query/evaluation/expression_execution.h"

#include <exception>
#include <span>
#include <utility>
#include <vector>

#include "client/api/api_exception.h"
#include "client/api/status.h"
#include "query/evaluation/aggregation_node.h"
#include "query/evaluation/cast_nodes.h"
#include "query/evaluation/incompatible_types.h"
#include "query/evaluation/operator_nodes.h"
#include "query/tree/tree_inspections.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_walk.h"
#include "runtime/log/log.h"
#include "runtime/memory/buffer.h"

namespace mvl::query {

namespace {

// The table stays empty because a literal belongs to none. `cell` pairs a column type code with
// the value: 2 for int64, 0 for double, 5 for text, and no_column_type for NULL.
evaluated_value literal_expression_value(single_value cell) {
    evaluated_value out;
    out.push_back(
        {std::string_view{}, evaluated_column_kind::constant, timestamped_column::from_value(cell)});
    return out;
}

// Leaves and sub-selects; false for a node whose operands must be evaluated first.
bool evaluate_expression_leaf(const expression_evaluator& evaluator, const expression& e,
                              evaluated_value& out) {
    switch (e.index()) {
        case expression_index::null_value:
            out = literal_expression_value({no_column_type, std::monostate{}});
            return true;
        case expression_index::int64:
            out = literal_expression_value({2, std::get<std::int64_t>(e)});
            return true;
        case expression_index::double_:
            out = literal_expression_value({0, std::get<double>(e)});
            return true;
        case expression_index::string: {
            const std::string& text = std::get<std::string>(e);
            // The length is passed along, so a zero byte inside the text does not end it.
            out = literal_expression_value({5, mvl::make_shared_buffer(text.data(), text.size())});
            return true;
        }
        // The walk tries operands against the fetched columns first, so this case serves an
        // identifier not looked up there, such as the root given to evaluate_expression().
        case expression_index::identifier: {
            column_request_key key;
            extract_aggregated_column(&e, key);
            out = evaluator.resolve_expression_column(key);
            return true;
        }
        case expression_index::sub_select: {
            const auto& node = std::get<expression_index::sub_select>(e);
            out.clear();
            // The sub-select is not run here. The view borrows the tree's own text, so the tree
            // must outlive the result.
            out.push_back({std::string_view(node->table), evaluated_column_kind::sub_select, nullptr});
            return true;
        }
        default:
            // Also the answer for nodes nobody implements: they are refused in
            // evaluate_expression_node(), after their operands, so a failing operand is reported
            // first.
            return false;
    }
}

// The value of a node from its operands' values (left, right).
evaluated_value evaluate_expression_node(const expression_evaluator& evaluator, const expression& node,
                                         std::span<evaluated_value> operands) {
    namespace ix = expression_index;
    // operands[1] is read only for two-operand nodes; a new case must agree with the count
    // operands_of() gives for its node. The values are the walk's own and are dropped after this
    // call.
    switch (node.index()) {
        case ix::cast:
            return evaluate_cast_node(node, operands[0]);
        case ix::lookup:
            return evaluate_lookup_node(evaluator, node, operands[0]);
        case ix::ip:
            return evaluate_ip_node(operands[0]);
        case ix::negation:
            return evaluate_negation_node(operands[0]);
        case ix::covariance:
            return evaluate_statistic_node<covariance>(node, operands[0], operands[1]);
        case ix::correlation:
            return evaluate_statistic_node<correlation>(node, operands[0], operands[1]);
        case ix::plus:
            return evaluate_binary_node<plus>(evaluator, node, operands[0], operands[1]);
        case ix::minus:
            return evaluate_binary_node<minus>(evaluator, node, operands[0], operands[1]);
        case ix::times:
            return evaluate_binary_node<times>(evaluator, node, operands[0], operands[1]);
        case ix::divide:
            return evaluate_binary_node<divide>(evaluator, node, operands[0], operands[1]);
        case ix::modulus:
            return evaluate_binary_node<modulus>(evaluator, node, operands[0], operands[1]);
        case ix::bitwise_and:
            return evaluate_binary_node<bitwise_and>(evaluator, node, operands[0], operands[1]);
        case ix::concat:
            return evaluate_binary_node<concat>(evaluator, node, operands[0], operands[1]);
        // An aggregation directly over a column is normally answered by the lookup in the walk.
        // What arrives here has a computed operand or is the root of evaluate_expression().
        case ix::aggregation_op:
            return evaluate_aggregation_node(evaluator, std::get<ix::aggregation_op>(node)->op.kind,
                                             operands[0]);
        default:
            throw api_exception(MVL_E_NOT_IMPLEMENTED, "The value expression node {} is not evaluated yet.",
                                node.index());
    }
}

// Post-order over the tree with an explicit stack: a node is met twice, first to queue its
// operands, then (operands done) to combine their values, which sit on top of `values`.
evaluated_value walk_expression(const expression_evaluator& evaluator, const expression& root,
                                bool look_up_root) {
    // `look_up` matters only on the first visit, where it allows the node to be answered by a
    // fetched column.
    struct frame {
        const expression* tree;
        bool operands_done;
        bool look_up;
    };
    tree_walk::walk_stack<frame> pending;
    std::vector<evaluated_value> values;
    pending.push({&root, false, look_up_root});
    while (!pending.empty()) {
        const frame f = pending.pop();
        const auto operands = tree_walk::operands_of(*f.tree);
        if (f.operands_done) {
            // The node's operands are the topmost `count` values. With three values on the stack
            // and a two-operand node, `first` is 1: entries 1 and 2 are combined, the stack
            // shrinks to 1 and the result makes it 2.
            const std::size_t first = values.size() - operands.count;
            // Held in a local because the operands lie inside `values`, which may change only once
            // the node has finished reading them.
            evaluated_value result = evaluate_expression_node(
                evaluator, *f.tree, std::span<evaluated_value>(values.data() + first, operands.count));
            values.resize(first);
            values.push_back(std::move(result));
            continue;
        }
        column_request_key key;
        // Has to come before the descent: going down into an aggregation over a column would ask
        // for the plain column instead of the aggregated one.
        if (f.look_up && extract_aggregated_column(f.tree, key)) {
            values.push_back(evaluator.resolve_expression_column(key));
            continue;
        }
        evaluated_value leaf;
        if (evaluate_expression_leaf(evaluator, *f.tree, leaf)) {
            values.push_back(std::move(leaf));
            continue;
        }
        pending.push({f.tree, true, false});
        // Pushed from last to first, so operand 0 is popped and finished first and its value lies
        // lowest. For a - b this makes operands[0] the value of a; the other order would swap the
        // sides.
        for (std::size_t i = operands.count; i-- > 0;) pending.push({operands.at[i], false, true});
    }
    // Every node leaves exactly one value, so only the root's remains. Without the move, returning
    // an element of the vector would copy it.
    return std::move(values.back());
}

}  // namespace

evaluated_value expression_evaluator::evaluate_expression_entry(const expression& e) const {
    return walk_expression(*this, e, true);
}

// Only the root skips the lookup; the nodes below it are still matched against the fetched
// columns.
evaluated_value expression_evaluator::evaluate_expression(const expression& e) const {
    return walk_expression(*this, e, false);
}

expression_outcome execute_expression(statement_environment& environment, const expression& e,
                                      api::handle* client, const column_request_table& columns,
                                      const table_name_map& table_names, bool merge_tables,
                                      bool merge_by_timestamp, const client::transaction_token* token) {
    // Filled by position, so the order must follow the struct's fields: the two adjacent flags
    // would swap silently. The nulls are `current` and `lookups`: no table is bound yet and no
    // lookup was evaluated beforehand.
    const expression_evaluator evaluator{&environment,       client,  &columns, &table_names, merge_tables,
                                         merge_by_timestamp, nullptr, nullptr,  token};
    try {
        return expression_outcome(evaluator.evaluate_expression_entry(e));
    } catch (const api_exception& status) {
        return expression_outcome(status.status());
    } catch (const std::exception& failure) {
        log::log(log::level::error, "exception caught while executing expression: {}", failure.what());
        return expression_outcome(MVL_E_INTERNAL_LOCAL);
    } catch (mvl_error_t status) {
        // A refused pairing of types comes as a bare status: the statement says which item.
        if (status == MVL_E_INCOMPATIBLE_TYPE) environment.messages.push_back(incompatible_types_message(e));
        return expression_outcome(status);
    }
}

}  // namespace mvl::query
