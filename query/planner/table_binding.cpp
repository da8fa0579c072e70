#include "query/planner/table_binding.h"

#include "query/tree/node_handle_traits.h"

namespace mvl::query {

namespace {

using condition = v0::conditional_expression;

template <class Op>
inline constexpr bool is_connective = std::is_same_v<Op, and_> || std::is_same_v<Op, or_>;

identifier bound_to(const identifier& id, const table_info& table) {
    identifier out = id;
    out.table_identity = table.table_identity;
    out.table = table.name;
    return out;
}

template <class Node>
void give_dependencies(Node& node, std::initializer_list<const condition*> children,
                       const table_info& table) {
    for (const condition* child : children)
        append_dependencies(node.dependencies, qualified_dependencies(*child, table));
}

}  // namespace

bool is_fully_qualified(const condition& c) {
    return std::visit(
        [](const auto& v) -> bool {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, identifier>) {
                return !v.table.empty();
            } else if constexpr (is_node_handle_v<V>) {
                if constexpr (requires { v->left; })
                    return is_fully_qualified(v->left) && is_fully_qualified(v->right);
                else
                    return is_fully_qualified(v->operand);
            } else {
                return true;
            }
        },
        c);
}

dependency_list qualified_dependencies(const condition& c, const table_info& table) {
    dependency_list list = condition_dependencies(c);
    for (auto& id : list)
        if (id.table.empty()) id = bound_to(id, table);
    return list;
}

std::optional<condition> narrow_condition_to_table(const condition& c, const table_info& table,
                                                   const column_map& columns) {
    return std::visit(
        [&](const auto& v) -> std::optional<condition> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, identifier>) {
                if (!v.table.empty()) return condition(v);
                if (columns.find(v.column) == columns.end()) return std::nullopt;
                return condition(bound_to(v, table));
            } else if constexpr (is_node_handle_v<V>) {
                using Node = typename V::node_type;
                if constexpr (requires { v->left; }) {
                    auto left = narrow_condition_to_table(v->left, table, columns);
                    auto right = narrow_condition_to_table(v->right, table, columns);
                    if (left && right) {
                        auto node = make_condition_node(std::move(*left), std::move(*right), v->op);
                        give_dependencies(*node, {&v->left, &v->right}, table);
                        return condition(V(std::move(node)));
                    }
                    if constexpr (is_connective<decltype(Node::op)>) {
                        if (left) return left;
                        if (right) return right;
                    }
                    return std::nullopt;
                } else {
                    auto operand = narrow_condition_to_table(v->operand, table, columns);
                    if (!operand) return std::nullopt;
                    auto node = make_condition_node(*operand, v->op);
                    give_dependencies(*node, {&v->operand}, table);
                    return condition(V(std::move(node)));
                }
            } else {
                return condition(v);
            }
        },
        c);
}

condition qualify_condition(std::span<const table_info> tables, const condition& c) {
    if (tables.empty() || is_fully_qualified(c)) return c;
    std::optional<condition> accumulator;
    for (const auto& table : tables) {
        auto r = narrow_condition_to_table(c, table, table.columns);
        if (!r) continue;
        if (!accumulator) {
            accumulator = std::move(r);
            continue;
        }
        auto node = make_condition_node(condition(*accumulator), condition(*r), and_{});
        append_dependencies(node->dependencies, condition_dependencies(*accumulator));
        append_dependencies(node->dependencies, condition_dependencies(*r));
        accumulator = condition(binary_condition_node<and_>(std::move(node)));
    }
    return accumulator ? std::move(*accumulator) : condition(true);
}

bool is_foreign_column(const condition& x, const table_info& table, const column_map& columns) {
    const auto* id = std::get_if<identifier>(&x);
    if (id == nullptr) return false;
    if (!id->table.empty()) return id->table != table.name;
    return columns.find(id->column) == columns.end();
}

std::optional<condition> bind_condition_to_table(const condition& c, const table_info& table,
                                                 const column_map& columns, const std::vector<find>& finds) {
    return std::visit(
        [&](const auto& v) -> std::optional<condition> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, identifier>) {
                if (!v.table.empty()) return std::nullopt;
                return condition(bound_to(v, table));
            } else if constexpr (std::is_same_v<V, find>) {
                for (const auto& f : finds)
                    if (f.request.conditions == v.request.conditions) return condition(f);
                return std::nullopt;
            } else if constexpr (is_node_handle_v<V>) {
                if constexpr (requires { v->left; }) {
                    if (is_foreign_column(v->left, table, columns) ||
                        is_foreign_column(v->right, table, columns))
                        return condition(true);
                    auto left = bind_condition_to_table(v->left, table, columns, finds);
                    auto right = bind_condition_to_table(v->right, table, columns, finds);
                    if (!left && !right) return std::nullopt;
                    return condition(
                        V(make_condition_node(left ? std::move(*left) : condition(v->left),
                                              right ? std::move(*right) : condition(v->right), v->op)));
                } else {
                    if (is_foreign_column(v->operand, table, columns)) return condition(true);
                    auto operand = bind_condition_to_table(v->operand, table, columns, finds);
                    if (!operand) return std::nullopt;
                    return condition(V(make_condition_node(*operand, v->op)));
                }
            } else {
                return std::nullopt;
            }
        },
        c);
}

}  // namespace mvl::query
