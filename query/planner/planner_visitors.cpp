#include "query/planner/planner_visitors.h"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "query/tree/node_handle_traits.h"
#include "query/tree/tree_printer.h"

namespace mvl::query {

namespace {

using condition = v0::conditional_expression;

constexpr std::array<bool, 38> transformation_kinds = [] {
    std::array<bool, 38> flags{};
    for (int kind : {23, 24, 25, 26, 27, 28, 35, 36, 37}) flags[kind] = true;
    return flags;
}();

// A reference the table's column map decides: unqualified, and not one of the "$" columns that
// belong to no table (only "$key" is a real column).
bool resolves_in_table(const identifier& id) {
    return id.table.empty() && (id.column.empty() || id.column[0] != '$' || id.column == "$key");
}

// Calls f on every identifier of e until it returns true; true when it did.
template <class F>
bool any_identifier(const expression& e, F&& f) {
    return std::visit(
        [&](const auto& v) -> bool {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, identifier>) {
                return f(v);
            } else if constexpr (is_node_handle_v<V>) {
                if constexpr (requires { v->left; })
                    return any_identifier(v->left, f) || any_identifier(v->right, f);
                else if constexpr (requires { v->operand; })
                    return any_identifier(v->operand, f);
                else
                    return false;  // sub-select
            } else {
                return false;
            }
        },
        e);
}

// The status walk of the checks: unary nodes pass to their operand, binary nodes left then
// right, stopping at the first error; `at_node` may take a node over and answer for it.
template <class AtNode>
mvl_error_t status_walk(const expression& e, AtNode&& at_node) {
    return std::visit(
        [&](const auto& v) -> mvl_error_t {
            using V = std::decay_t<decltype(v)>;
            if constexpr (is_node_handle_v<V> && !std::is_same_v<V, variant::recursive_wrapper<sub_select>>) {
                if (auto answer = at_node(e, v)) return *answer;
                if constexpr (requires { v->left; }) {
                    const mvl_error_t left = status_walk(v->left, at_node);
                    if (left != MVL_SUCCESS) return left;
                    return status_walk(v->right, at_node);
                } else {
                    return status_walk(v->operand, at_node);
                }
            } else {
                return MVL_SUCCESS;
            }
        },
        e);
}

}  // namespace

bool is_transformation_aggregation(aggregation_type kind) noexcept {
    const auto k = static_cast<std::size_t>(kind);
    return k < transformation_kinds.size() && transformation_kinds[k];
}

condition conditional_expression_transformer::operator()(const condition& c) const {
    return std::visit(
        [this](const auto& v) -> condition {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, identifier>) {
                return identifier(v.column);
            } else if constexpr (is_node_handle_v<V>) {
                if constexpr (requires { v->left; }) {
                    condition right = (*this)(v->right);
                    condition left = (*this)(v->left);
                    return make_binary_condition(std::move(left), std::move(right), v->op);
                } else {
                    return V(make_condition_node((*this)(v->operand), v->op));
                }
            } else {
                return v;
            }
        },
        c);
}

std::pair<bool, expression> qualify_expression(const table_info& table, const column_map& columns,
                                               const expression& e) {
    return std::visit(
        [&](const auto& v) -> std::pair<bool, expression> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, identifier>) {
                if (!resolves_in_table(v)) return {true, v};
                if (columns.find(v.column) == columns.end()) return {false, null_value{}};
                identifier bound = v;
                bound.table_identity = table.table_identity;
                bound.table = table.name;
                return {true, std::move(bound)};
            } else if constexpr (std::is_same_v<V, variant::recursive_wrapper<sub_select>>) {
                return {true, V(make_expression_node(*v))};
            } else if constexpr (is_node_handle_v<V>) {
                if constexpr (requires { v->left; }) {
                    auto left = qualify_expression(table, columns, v->left);
                    if (!left.first) return {false, null_value{}};
                    auto right = qualify_expression(table, columns, v->right);
                    if (!right.first) return {false, null_value{}};
                    return {true,
                            build_binary_expression(std::move(left.second), std::move(right.second), v->op)};
                } else {
                    auto operand = qualify_expression(table, columns, v->operand);
                    if (!operand.first) return {false, null_value{}};
                    return {true, V(make_expression_node(operand.second, v->op))};
                }
            } else {
                return {true, v};
            }
        },
        e);
}

bool is_qualified_expression(const expression& e) {
    return std::visit(
        [](const auto& v) -> bool {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, identifier>) {
                return !v.table.empty() || (!v.column.empty() && v.column[0] == '$' && v.column != "$key");
            } else if constexpr (std::is_same_v<V, variant::recursive_wrapper<sub_select>>) {
                return true;
            } else if constexpr (is_node_handle_v<V>) {
                if constexpr (requires { v->left; })
                    return is_qualified_expression(v->left) && is_qualified_expression(v->right);
                else
                    return is_qualified_expression(v->operand);
            } else {
                return true;
            }
        },
        e);
}

bool check_qualified_operand(planner_messages& report, const expression& operand) {
    if (is_qualified_expression(operand)) return true;
    report.messages.push_back(
        fmt::format("The expression must be fully qualified: {}", to_string(operand, false)));
    return false;
}

mvl_error_t check_transformation_column(planner_messages& report, const identifier& column,
                                        const expression& aggregation) {
    if (!column.table.empty()) return MVL_SUCCESS;
    report.messages.push_back(
        fmt::format("Unsupported aggregation of transformations ('{}').", to_string(aggregation, false)));
    return MVL_E_NOT_IMPLEMENTED;
}

mvl_error_t check_covariance_operands(planner_messages& report, const expression& e) {
    return status_walk(e, [&](const expression&, const auto& v) -> std::optional<mvl_error_t> {
        using Op = decltype(std::decay_t<decltype(v)>::node_type::op);
        if constexpr (std::is_same_v<Op, covariance> || std::is_same_v<Op, correlation>) {
            if (!check_qualified_operand(report, v->left) || !check_qualified_operand(report, v->right))
                return MVL_E_INVALID_ARGUMENT;
            return MVL_SUCCESS;
        } else {
            return std::nullopt;
        }
    });
}

mvl_error_t check_transformation_columns(planner_messages& report, const expression& e) {
    return status_walk(e, [&](const expression& node, const auto& v) -> std::optional<mvl_error_t> {
        using Op = decltype(std::decay_t<decltype(v)>::node_type::op);
        if constexpr (std::is_same_v<Op, aggregation_op>) {
            if (!is_transformation_aggregation(v->op.kind)) return std::nullopt;  // on into the operand
            mvl_error_t status = MVL_SUCCESS;
            any_identifier(v->operand, [&](const identifier& id) {
                status = check_transformation_column(report, id, node);
                return status != MVL_SUCCESS;
            });
            return status;
        } else {
            return std::nullopt;
        }
    });
}

bool has_unqualified_aggregation(const expression& e) {
    return std::visit(
        [](const auto& v) -> bool {
            using V = std::decay_t<decltype(v)>;
            if constexpr (is_node_handle_v<V> && !std::is_same_v<V, variant::recursive_wrapper<sub_select>>) {
                if constexpr (requires { v->left; }) {
                    return has_unqualified_aggregation(v->left) || has_unqualified_aggregation(v->right);
                } else {
                    if constexpr (std::is_same_v<decltype(v->op), aggregation_op>) {
                        if (!is_transformation_aggregation(v->op.kind))
                            return any_identifier(v->operand,
                                                  [](const identifier& id) { return id.table.empty(); });
                    }
                    return has_unqualified_aggregation(v->operand);
                }
            } else {
                return false;
            }
        },
        e);
}

}  // namespace mvl::query
