/*
 * Rewrites conditions so that their column references name a FROM table, by narrowing to one
 * table, joining the narrowings of all tables, or binding to one table. Narrowing and binding both
 * run through tree_walk::rebuild with a leaf step and a node step, but an empty result means
 * "lost" in the first and "unchanged" in the second. Qualifying calls the narrowing once per table
 * and joins what is left with and_. Source trees are taken as const, and changes go into new
 * nodes.
 */
#include "query/planner/table_binding.h"

#include <array>
#include <span>

#include "query/tree/node_handle_traits.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace {

using condition = v0::conditional_expression;

// Sets identity and name together, so that a reference never carries the name of one table and the
// identity of another. The column is not looked up here; callers that care check it first.
identifier bound_to(const identifier& id, const table_info& table) {
    identifier out = id;
    out.table_identity = table.table_identity;
    out.table = table.name;
    return out;
}

template <class Node>
void give_dependencies(Node& node, std::initializer_list<const condition*> children,
                       const table_info& table) {
    // The children are the source operands, still unqualified, so their entries are given the
    // table on the way into the new node's list.
    for (const condition* child : children)
        append_dependencies(node.dependencies, qualified_dependencies(*child, table));
}

}  // namespace

bool is_fully_qualified(const condition& c) {
    // This and the walks below keep their pending nodes on a stack of their own: operator chains
    // fold into trees as deep as they are long.
    tree_walk::walk_stack<const condition*> pending;
    pending.push(&c);
    while (!pending.empty()) {
        const condition* current = pending.pop();
        if (const auto* id = std::get_if<identifier>(current)) {
            // One unqualified reference settles the answer, so the rest of the tree is not
            // visited. A tree without references runs to the end and counts as qualified.
            if (id->table.empty()) return false;
            continue;
        }
        const auto operands = tree_walk::operands_of(*current);
        // Pushed last to first, so the left operand is popped first.
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
    return true;
}

dependency_list qualified_dependencies(const condition& c, const table_info& table) {
    dependency_list list = condition_dependencies(c);
    for (auto& id : list)
        if (id.table.empty()) id = bound_to(id, table);
    return list;
}

namespace {

// Narrowing, with a reference qualified with another table kept (`other_tables_kept`) or read as
// one the table lacks.
std::optional<condition> narrowed(const condition& c, const table_info& table, const column_map& columns,
                                  bool other_tables_kept) {
    // Empty where the sub-condition reads a column the table lacks.
    using result = std::optional<condition>;
    // Two layers of optional: an empty outer value tells the walk that this is a node whose
    // operands must be visited, while a filled outer value with an empty inner one says that the
    // leaf is lost to this table.
    const auto leaf = [&](const condition& t) -> std::optional<result> {
        return std::visit(
            [&](const auto& v) -> std::optional<result> {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, identifier>) {
                    // A qualified reference is judged by its table name alone. Whether the table
                    // really has the column is not checked, so t1.nope would pass as t1's own.
                    if (!v.table.empty())
                        return other_tables_kept || v.table == table.name ? result(condition(v)) : result();
                    if (columns.find(v.column) == columns.end()) return result();
                    return result(condition(bound_to(v, table)));
                } else if constexpr (is_node_handle_v<V>) {
                    return std::nullopt;
                } else {
                    return result(condition(v));
                }
            },
            t);
    };
    const auto node = [&](const condition&, const auto& v, std::span<result> operands) -> result {
        using Op = decltype(std::decay_t<decltype(v)>::node_type::op);
        // Comes back empty when an operand was lost; the surviving operands are then still needed
        // by the connective case below.
        auto built = tree_walk::node_like_if_all(v, operands);
        if (built) {
            // The rebuilt node is of v's own kind: no visit over every alternative for it.
            auto& n = std::get<std::decay_t<decltype(v)>>(*built);
            // The lists are taken from v, the source node, and qualified again, which covers both
            // operands because a node is built only when both survived.
            if constexpr (requires { v->left; })
                give_dependencies(*n, {&v->left, &v->right}, table);
            else
                give_dependencies(*n, {&v->operand}, table);
            return built;
        }
        // A connective keeps the operand that reads only this table's columns.
        if constexpr (is_connective<Op>) {
            // At most one operand is left at this point, as two would have produced a node above.
            // For x > 1 or y < 2 and a table with only x, the left side alone becomes the result.
            if (operands[0]) return std::move(operands[0]);
            if (operands[1]) return std::move(operands[1]);
        }
        // A comparison, or a unary node such as not_, has nothing meaningful to keep once an
        // operand is gone, so the loss moves up to the parent.
        return std::nullopt;
    };
    return tree_walk::rebuild<result>(c, leaf, node);
}

}  // namespace

std::optional<condition> narrow_condition_to_table(const condition& c, const table_info& table,
                                                   const column_map& columns) {
    return narrowed(c, table, columns, true);
}

std::optional<condition> table_part_of_condition(const condition& c, const table_info& table) {
    return narrowed(c, table, table.columns, false);
}

condition qualify_condition(std::span<const table_info> tables, const condition& c) {
    // The early return hands back a copy of c, so its root node is shared rather than rebuilt.
    if (tables.empty() || is_fully_qualified(c)) return c;
    std::optional<condition> accumulator;
    for (const auto& table : tables) {
        // References qualified with other tables are kept for each table, so such a term can
        // appear more than once in the joined result.
        auto r = narrow_condition_to_table(c, table, table.columns);
        if (!r) continue;
        if (!accumulator) {
            accumulator = std::move(r);
            continue;
        }
        // Both sides are copied into the node, not moved, because their dependency lists are still
        // read in the next two lines. Three tables nest to the left: and_(and_(p1, p2), p3).
        auto node = make_condition_node(condition(*accumulator), condition(*r), and_{});
        // The accumulated side goes first, so the list follows the order of the FROM tables.
        append_dependencies(node->dependencies, condition_dependencies(*accumulator));
        append_dependencies(node->dependencies, condition_dependencies(*r));
        accumulator = condition(binary_condition_node<and_>(std::move(node)));
    }
    return accumulator ? std::move(*accumulator) : condition(true);
}

bool is_foreign_column(const condition& x, const table_info& table, const column_map& columns) {
    const auto* id = std::get_if<identifier>(&x);
    if (id == nullptr) return false;
    // The qualifier decides before any column lookup: t2.x is foreign to t1 even if t1 has an x as
    // well.
    if (!id->table.empty()) return id->table != table.name;
    return columns.find(id->column) == columns.end();
}

std::optional<condition> bind_condition_to_table(const condition& c, const table_info& table,
                                                 const column_map& columns, const std::vector<find>& finds) {
    // Empty where nothing below changes.
    using result = std::optional<condition>;
    // The outer optional works as in narrowing, but an empty inner value now means that the leaf
    // stays as it is.
    const auto leaf = [&](const condition& t) -> std::optional<result> {
        return std::visit(
            [&](const auto& v) -> std::optional<result> {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, identifier>) {
                    if (!v.table.empty()) return result();
                    // No column check is needed under a node, whose direct operands were tested
                    // before the walk went down. A condition that is just a reference has no such
                    // node above it and gets the table even if the table lacks the column.
                    return result(condition(bound_to(v, table)));
                } else if constexpr (std::is_same_v<V, find>) {
                    // The first find with equal request terms wins. Without a match the leaf stays
                    // as written.
                    for (const auto& f : finds)
                        if (f.request.conditions == v.request.conditions) return result(condition(f));
                    return result();
                } else if constexpr (is_node_handle_v<V>) {
                    // A node over a column of another table stands for true, operands unvisited.
                    if constexpr (requires { v->left; }) {
                        // Looks at direct operands only. In x = 1 and y < 2 bound to a table
                        // without y, the and_ passes this test, and just the comparison on y turns
                        // into true.
                        if (is_foreign_column(v->left, table, columns) ||
                            is_foreign_column(v->right, table, columns))
                            return result(condition(true));
                    } else {
                        if (is_foreign_column(v->operand, table, columns)) return result(condition(true));
                    }
                    return std::nullopt;
                } else {
                    return result();
                }
            },
            t);
    };
    const auto node = [](const condition&, const auto& v, std::span<result> operands) -> result {
        return rebuilt_where_changed(v, operands);
    };
    return tree_walk::rebuild<result>(c, leaf, node);
}

}  // namespace mvl::query
