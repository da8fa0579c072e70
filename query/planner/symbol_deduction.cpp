/*
 * Walks a condition bottom-up and records, for equality comparisons between a symbol column and a
 * string literal, where the literal sits and which symbol table applies. Each subtree yields a
 * symbol_deduction, and deduce_binary merges the two sides of a node and appends to
 * state.resolutions when they fit. The recorded pointers refer to slots inside the condition's
 * nodes, so qualification has to be finished before the walk begins.
 */
#include "query/planner/symbol_deduction.h"

#include <optional>
#include <span>
#include <stdexcept>

#include "query/planner/table_binding.h"
#include "query/tree/node_handle_traits.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace {

using condition = v0::conditional_expression;

// The planner's checked lookups report a table or column missing from the FROM tables so.
constexpr const char* missing_key = "flat_map::at key not found";

// Leaves set at most one of the two flags and merging passes on one side or neither, so a
// deduction never carries both.
bool has_flag(const symbol_deduction& d) {
    return d.string_literal || d.symbol_column;
}

const table_info& table_named(std::span<const table_info> tables, const std::string& name) {
    for (const auto& t : tables)
        if (t.name == name) return t;
    throw std::out_of_range(missing_key);
}

// A symbol column without a symbol table still sets the flag. It then counts as the symbol side of
// a comparison, but offers no table to record.
void add_column(symbol_deduction& d, const table_info& table, const column_info& column) {
    if (column.type != symbol_column_type) return;
    d.symbol_column = true;
    if (column.symbol_table)
        d.symbol_tables.emplace(table_key{table.table_identity, table.name}, *column.symbol_table);
}

symbol_deduction deduce_reference(const identifier& id, std::span<const table_info> tables) {
    symbol_deduction d;
    if (!id.table.empty()) {
        const auto& table = table_named(tables, id.table);
        const auto column = table.columns.find(id.column);
        if (column == table.columns.end()) throw std::out_of_range(missing_key);
        add_column(d, table, column->second);
        return d;
    }
    // An unqualified name gathers matches from every table and does not throw when there are none.
    // Symbol columns found in two tables give two entries, too many for deduce_binary to record a
    // resolution.
    for (const auto& table : tables) {
        const auto column = table.columns.find(id.column);
        if (column != table.columns.end()) add_column(d, table, column->second);
    }
    return d;
}

template <class Op>
inline constexpr bool is_comparison_for_equality = std::is_same_v<Op, equal> || std::is_same_v<Op, not_equal>;

// The rule shared by the combining nodes: the side with a flag when only one has one, nothing
// when both sides are alike, else the symbol column's side; equality records the literal's slot.
template <class Node>
symbol_deduction deduce_binary(Node& node, symbol_deduction left, symbol_deduction right,
                               symbol_deduction_state& state) {
    if (!has_flag(left)) return right;
    if (!has_flag(right)) return left;
    // Past this point one side is a symbol column and the other a literal; two literals or two
    // symbol columns cancel out.
    if (left.symbol_column == right.symbol_column) return {};
    const bool symbol_on_left = left.symbol_column;
    symbol_deduction& s = symbol_on_left ? left : right;
    if constexpr (is_comparison_for_equality<decltype(node.op)>) {
        // For t.sym = 'abc' the slot is node.right, and for 'abc' = t.sym it is node.left. The
        // slot holds the whole operand, which may be an expression containing the literal. Other
        // operators pass the symbol side up without recording anything.
        if (s.symbol_tables.size() == 1)
            state.resolutions.push_back(
                {symbol_on_left ? &node.right : &node.left, s.symbol_tables.begin()->second});
    }
    // s is a reference, so without the move the map of symbol tables would be copied.
    return std::move(s);
}

// Operands first, left before right (the order in which resolutions are recorded), from a stack
// of its own: operator chains fold into trees as deep as they are long.
symbol_deduction deduce(condition& c, symbol_deduction_state& state) {
    // An empty optional means the node's operands must be visited first; a value settles the
    // subtree on the spot. Nodes such as in_, not_ and cast are settled here, so comparisons
    // beneath them record nothing.
    const auto leaf = [&](const condition& t) -> std::optional<symbol_deduction> {
        return std::visit(
            [&](const auto& v) -> std::optional<symbol_deduction> {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, regex>) {
                    symbol_deduction d;
                    d.string_literal = true;
                    return d;
                } else if constexpr (std::is_same_v<V, identifier>) {
                    return deduce_reference(v, state.tables);
                } else if constexpr (is_node_handle_v<V>) {
                    using Op = decltype(v->op);
                    if constexpr (requires { v->left; })
                        return std::is_same_v<Op, in_> ? std::optional<symbol_deduction>(symbol_deduction{})
                                                       : std::nullopt;
                    else if constexpr (std::is_same_v<Op, aggregation_op> || std::is_same_v<Op, negation>)
                        return std::nullopt;
                    else
                        return symbol_deduction{};
                } else {
                    return symbol_deduction{};
                }
            },
            t);
    };
    const auto node = [&](const condition&, const auto& v,
                          std::span<symbol_deduction> operands) -> symbol_deduction {
        // deduce_binary gets the node itself through the handle, not a copy, because the addresses
        // of its operand slots outlive this call.
        if constexpr (requires { v->left; })
            return deduce_binary(*v, std::move(operands[0]), std::move(operands[1]), state);
        else
            return std::move(operands[0]);  // aggregation_op and negation pass theirs up
    };
    return tree_walk::rebuild<symbol_deduction>(c, leaf, node);
}

}  // namespace

symbol_deduction deduce_symbol_tables(symbol_deduction_state& state) {
    // With no tables this step is skipped, and a reference that names a table then throws in
    // table_named. Assigning the condition after the walk would leave the recorded pointers aimed
    // at the replaced tree.
    if (!state.tables.empty() && !is_fully_qualified(state.condition))
        state.condition = qualify_condition(state.tables, state.condition);
    return deduce(state.condition, state);
}

}  // namespace mvl::query
