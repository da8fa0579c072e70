// Tying a condition's column references to the FROM tables.
//
// - Narrowing to one table keeps what that table can evaluate: unqualified references it has are
//   given the table, a comparison or other node missing an operand disappears, and an and_/or_
//   missing one side keeps the other (so a disjunction gives each table its own part).
// - The part of a condition that concerns one table is its narrowing in which a reference
//   qualified with another table counts as a column the table lacks: a node over it disappears
//   the same way. Empty when nothing concerns the table.
// - Qualifying joins the narrowings of every FROM table with and_; TRUE when no table can
//   evaluate anything. Already qualified conditions (or no tables) come back as a copy at once.
// - Binding to one table: unqualified references get the table, a node with a direct operand
//   that is a column of another table (or one the table lacks) becomes TRUE, FIND leaves become
//   the FIND results resolved for the table. An empty result means "unchanged".
// New nodes of narrowing and qualifying carry their dependency lists; binding annotates nothing.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "query/planner/condition_dependencies.h"
#include "query/planner/table_info.h"
#include "query/tree/condition.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

// The node step of a rebuild in which an empty result means "unchanged": the node rebuilt over
// the operands that changed, sharing the others with the source; empty when none changed.
template <class Handle>
std::optional<v0::conditional_expression> rebuilt_where_changed(
    const Handle& v, std::span<std::optional<v0::conditional_expression>> operands) {
    std::array<const v0::conditional_expression*, 2> originals{};
    if constexpr (requires { v->left; })
        originals = {&v->left, &v->right};
    else
        originals = {&v->operand, nullptr};
    std::array<v0::conditional_expression, 2> rebuilt;
    bool changed = false;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        changed = changed || operands[i].has_value();
        rebuilt[i] = operands[i] ? std::move(*operands[i]) : *originals[i];
    }
    if (!changed) return std::nullopt;
    return tree_walk::node_like(v, std::span<v0::conditional_expression>(rebuilt.data(), operands.size()));
}

bool is_fully_qualified(const v0::conditional_expression& c);

// The root's dependencies with unqualified entries given the table (not re-sorted).
dependency_list qualified_dependencies(const v0::conditional_expression& c, const table_info& table);

std::optional<v0::conditional_expression> narrow_condition_to_table(const v0::conditional_expression& c,
                                                                    const table_info& table,
                                                                    const column_map& columns);

std::optional<v0::conditional_expression> table_part_of_condition(const v0::conditional_expression& c,
                                                                  const table_info& table);

v0::conditional_expression qualify_condition(std::span<const table_info> tables,
                                             const v0::conditional_expression& c);

bool is_foreign_column(const v0::conditional_expression& x, const table_info& table,
                       const column_map& columns);

// Two finds are the same source when their request terms are equal (attached sets aside).
std::optional<v0::conditional_expression> bind_condition_to_table(const v0::conditional_expression& c,
                                                                  const table_info& table,
                                                                  const column_map& columns,
                                                                  const std::vector<find>& finds);

}  // namespace mvl::query
