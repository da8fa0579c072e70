/*
 * Folds the conditions of a statement into the query_context, notes whether each is constantly
 * true or false, and records the RESTRICT TO clause and the columns a duplicate is judged by. Both
 * entry points leave their result in the context and report a refusal as a status plus a line in
 * context.messages. The context must be filled first: check_prewhere reads its tables and pending
 * expressions, plan_where_duplicate its table_infos.
 */
#include "query/planning/condition_planning.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "query/runner/query_context.h"
#include "query/tree/constant_folding.h"
#include "query/tree/tree_copy.h"

namespace mvl::query {

namespace {

constexpr std::string_view timestamp_column = "$timestamp";

// Folding changes nodes in place, and the parsed statement's nodes are not ours to change.
v0::conditional_expression folded(const v0::conditional_expression& c) {
    return rewrite_expression(deep_copy_condition(c));
}

// A condition that folded to the NULL literal keeps no row. Left "unknown", it would go to the
// nodes, and its encoding is the byte that means "no condition": every row would be kept (and a
// DELETE would remove them all).
int row_truth(const v0::conditional_expression& c) noexcept {
    return c.index() == condition_index::null_value ? truth_false : truth_value(c);
}

// Files the name under every table and stops at the first table that lacks it; the sets of the
// tables before that one keep the column.
mvl_error_t register_duplicate_column(const std::string& name, query_context& context) {
    for (const table_info& info : context.table_infos) {
        // Looked up before the $timestamp test on purpose: the access creates the table's set, so
        // a list of $timestamp alone still leaves one empty set per table.
        indexed_column_set& set = context.where_duplicate_columns[column_of_table(info)];
        if (name == timestamp_column) continue;
        const column_info* column = find_column_info(info, name);
        if (column == nullptr) {
            context.messages.push_back(
                fmt::format("WHERE DUPLICATE column '{}' is not present in table '{}'.", name, info.name));
            return MVL_E_COLUMN_NOT_FOUND;
        }
        set.insert({static_cast<std::uint64_t>(column->index), name});
    }
    return MVL_SUCCESS;
}

}  // namespace

mvl_error_t check_prewhere(const prewhere_step& step) {
    query_context& c = step.context;
    if (step.is_asof) {
        c.where_condition = folded(step.prewhere);
        c.asof_where_condition = folded(step.where);
        c.asof_where_truth = row_truth(c.asof_where_condition);
    } else {
        // A statement without PREWHERE has to come out as true here too, or plain statements would
        // be refused. PREWHERE 1 = 1 passes and is dropped, while 1 = 2 and x > 1 are refused.
        if (truth_value(folded(step.prewhere)) != truth_true) {
            c.messages.emplace_back("PREWHERE is only valid for ASOF joins");
            return MVL_E_INVALID_ARGUMENT;
        }
        c.where_condition = folded(step.where);
    }
    c.is_asof = step.is_asof;
    c.column_restrictions.clear();
    c.qualified_restrictions.clear();
    // Judges whichever condition was stored above: the PREWHERE for an ASOF join, else the WHERE.
    c.where_truth = row_truth(c.where_condition);
    c.restriction_kind = step.kind;
    c.restriction_column = step.column;
    c.restriction_by_column = step.by_column;
    c.restriction_spans_tables = step.kind != no_restriction && c.tables.size() > 1;
    if (c.restriction_spans_tables) {
        // An entry counts only without an alias, so x AS p does not serve a restriction on x and a
        // hidden x is added beside it.
        const bool selected = std::any_of(
            c.pending_expressions.begin(), c.pending_expressions.end(), [&](const selected_entry& e) {
                const auto* id = std::get_if<identifier>(&e.expression);
                return e.name.empty() && id != nullptr && *id == c.restriction_column;
            });
        if (!selected) {
            selected_entry entry{{}, c.restriction_column};
            entry.hidden = true;
            c.pending_expressions.push_back(std::move(entry));
        }
    }
    return MVL_SUCCESS;
}

mvl_error_t plan_where_duplicate(duplicate_type kind, const std::vector<std::string>& columns,
                                 query_context& context) {
    context.where_duplicate_kind = kind;
    context.where_duplicate_columns.clear();
    context.where_duplicate_columns.reserve(columns.size());
    if (kind == duplicate_type::none) return MVL_SUCCESS;
    // This form takes its names from the tables and returns before the checks on the list, so
    // columns may be empty.
    if (kind == duplicate_type::all_columns) {
        for (const table_info& info : context.table_infos) {
            indexed_column_set& set = context.where_duplicate_columns[column_of_table(info)];
            for (const auto& [name, c] : info.columns)
                set.insert({static_cast<std::uint64_t>(c.index), name});
        }
        return MVL_SUCCESS;
    }
    // Tested before any column is looked up, so a list without $timestamp gets this message even
    // if its other names are unknown.
    if (std::find(columns.begin(), columns.end(), timestamp_column) == columns.end()) {
        context.messages.push_back(
            fmt::format("WHERE DUPLICATE doesn't include '{}' special column.", timestamp_column));
        return MVL_E_INVALID_QUERY;
    }
    // The views point into columns, which outlives the loop.
    std::unordered_set<std::string_view> seen;
    for (const std::string& name : columns) {
        // The repeat is caught before the second lookup, but names handled earlier stay filed in
        // the context after the refusal.
        if (!seen.insert(name).second) {
            context.messages.push_back(
                fmt::format("WHERE DUPLICATE column '{}' appears multiple times.", name));
            return MVL_E_INVALID_QUERY;
        }
        if (const mvl_error_t status = register_duplicate_column(name, context); status != MVL_SUCCESS)
            return status;
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
