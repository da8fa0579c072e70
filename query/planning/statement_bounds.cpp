/*
 * Each check is arithmetic on counts: one function sizes a condition tree, another weighs that
 * size against the number of tables, and two more keep running totals. A refusal appends one
 * message to context.messages and returns MVL_E_INVALID_QUERY. The totals live in the caller's
 * count variable, so one statement has to pass the same variable on each call.
 */
#include "query/planning/statement_bounds.h"

#include <fmt/format.h>

#include "query/runner/query_context.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

std::uint64_t condition_nodes(const v0::conditional_expression& c) {
    std::uint64_t count = 0;
    tree_walk::walk_stack<const v0::conditional_expression*> pending;
    pending.push(&c);
    while (!pending.empty()) {
        const v0::conditional_expression* current = pending.pop();
        ++count;
        const auto operands = tree_walk::operands_of(*current);
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
    return count;
}

mvl_error_t check_condition_over_tables(query_context& context,
                                        std::initializer_list<const v0::conditional_expression*> conditions) {
    if (context.tables.empty()) return MVL_SUCCESS;
    std::uint64_t nodes = 0;
    for (const v0::conditional_expression* c : conditions)
        if (!std::holds_alternative<bool>(*c)) nodes += condition_nodes(*c);
    const std::uint64_t tables = context.tables.size();
    // Dividing the limit decides without forming the product and gives the same answer: with
    // 10,000 tables the quotient is 400, so 400 nodes pass and 401 are refused. The early return
    // for no tables keeps the divisor from being zero.
    if (nodes <= max_statement_condition_nodes / tables) return MVL_SUCCESS;
    context.messages.push_back(fmt::format(
        "The condition of {} nodes over {} tables comes to {} condition nodes, more than the {} a statement "
        "may carry; shorten the condition or name fewer tables.",
        nodes, tables, nodes * tables, max_statement_condition_nodes));
    return MVL_E_INVALID_QUERY;
}

mvl_error_t count_table_references(query_context& context, std::uint64_t& count, std::uint64_t more) {
    // A total equal to the bound passes. The raised total stays in the caller's variable even when
    // the statement is refused.
    count += more;
    if (count <= max_table_references) return MVL_SUCCESS;
    context.messages.push_back(
        fmt::format("The FIND sources of the statement come to more than {} table references (each FIND's "
                    "tables counted); use fewer or narrower FIND sources.",
                    max_table_references));
    return MVL_E_INVALID_QUERY;
}

mvl_error_t count_table_find_entries(query_context& context, std::uint64_t& count, std::uint64_t more) {
    count += more;
    if (count <= max_table_find_entries) return MVL_SUCCESS;
    context.messages.push_back(
        fmt::format("The $table tags of the statement's FIND conditions file {} found entries under its "
                    "tables (an entry once per table it joins), more than the {} a statement may read; "
                    "narrow the FIND or name fewer tables.",
                    count, max_table_find_entries));
    return MVL_E_INVALID_QUERY;
}

}  // namespace mvl::query
