/*
 * Validates sub-selects against table information already held in the context and sends no
 * request. check_subqueries walks the selected entries, hands a top-level sub-select to
 * check_sub_select, and refuses one buried deeper. check_sub_select tests the aggregated column
 * first and then passes each range bound that is a column to check_bound. Every refusal goes
 * through refuse, which appends one message and returns the status, so the order of the checks
 * decides which error the user sees.
 */
#include "query/planning/sub_query_planning.h"

#include <fmt/format.h>

#include <string>

#include "client/wire/aggregation_kinds.h"
#include "query/runner/query_context.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace {

constexpr std::int8_t timestamp_type = 3;
constexpr std::int8_t symbol_type = 5;

bool is_special_name(const std::string& column) {
    return !column.empty() && column.front() == '$';
}

using sub_select_node = variant::recursive_wrapper<sub_select>;

// The root itself is tested too, so this is true for a bare sub-select; check_subqueries handles
// that case before calling it.
bool holds_sub_select(const expression& root) {
    tree_walk::walk_stack<const expression*> pending;
    pending.push(&root);
    while (!pending.empty()) {
        const expression* e = pending.pop();
        if (std::holds_alternative<sub_select_node>(*e)) return true;
        const auto operands = tree_walk::operands_of(*e);
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
    return false;
}

mvl_error_t refuse(query_context& context, mvl_error_t status, std::string message) {
    context.messages.push_back(std::move(message));
    return status;
}

// The table a qualifier of the outer query means: the one carrying it as alias, else its name.
std::string aliased_table(const query_context& context, const std::string& qualifier) {
    // The aliases are keyed by table, so finding one means scanning the values. With table a under
    // alias o, qualifier "o" gives "a", and "a" matches no alias and comes back unchanged; both
    // spellings therefore work.
    for (const auto& [table, alias] : context.from.table_aliases)
        if (alias == qualifier) return table;
    return qualifier;
}

// A bound has to be qualified because it refers to the outer query, while the sub-select reads a
// table of its own.
mvl_error_t check_bound(query_context& context, const identifier& bound) {
    if (bound.table.empty())
        return refuse(context, MVL_E_INVALID_QUERY,
                      fmt::format("Expected qualified column '{}'.", identifier_text(bound)));
    const std::string name = aliased_table(context, bound.table);
    const table_info* table = find_table_info(context.table_infos, name);
    if (table == nullptr)
        return refuse(context, MVL_E_ALIAS_NOT_FOUND, fmt::format("Could not find table '{}'.", name));
    // This has to come before the special-name test, which would otherwise refuse "$timestamp"
    // along with the other names starting with '$'.
    if (bound.column == "$timestamp") return MVL_SUCCESS;
    if (is_special_name(bound.column))
        return refuse(context, MVL_E_INVALID_QUERY,
                      fmt::format("Special column '{}' in subquery is not supported.", bound.column));
    const column_info* column = find_column_info(*table, bound.column);
    if (column == nullptr)
        return refuse(context, MVL_E_COLUMN_NOT_FOUND,
                      fmt::format("Could not find column '{}'.", bound.column));
    if (column->type != timestamp_type)
        return refuse(
            context, MVL_E_INVALID_QUERY,
            fmt::format("Incompatible type {}, expected TIMESTAMP.", format_column_type(column->type)));
    return MVL_SUCCESS;
}

}  // namespace

mvl_error_t check_sub_select(query_context& context, const sub_select& s) {
    const column_request_key& item = s.item;
    const std::string& column_name = item.column.column;
    if (item.kind == column_request_key::default_kind)
        return refuse(context, MVL_E_INVALID_QUERY,
                      fmt::format("Invalid selection '{}', expected an aggregation.",
                                  print_aggregated_column(item, false)));
    // The qualifier is compared with the sub-select's own table name directly; the outer FROM
    // aliases play no part here, unlike in check_bound.
    if (!item.column.table.empty() && item.column.table != s.table)
        return refuse(context, MVL_E_ALIAS_NOT_FOUND,
                      fmt::format("Could not find table '{}'.", item.column.table));
    if (is_special_name(column_name))
        return refuse(context, MVL_E_INVALID_QUERY,
                      fmt::format("Special column '{}' in subquery is not supported.", column_name));
    const table_info* table = find_table_info(context.table_infos, s.table);
    if (table == nullptr)
        return refuse(context, MVL_E_ALIAS_NOT_FOUND, fmt::format("Could not find table '{}'.", s.table));
    const column_info* column = find_column_info(*table, column_name);
    if (column == nullptr)
        return refuse(context, MVL_E_COLUMN_NOT_FOUND,
                      fmt::format("Could not find column '{}'.", column_name));
    // Built ahead of the two type checks because both report the same text with different
    // statuses.
    const std::string unsupported =
        fmt::format("'{}' is not supported for type {}.", print_aggregated_column(item, false),
                    format_column_type(column->type));
    // This runs before the SYMBOL check so that an aggregation the type can never take reports the
    // incompatible type: sum over a symbol column stops here, while count passes and is refused as
    // not implemented just below.
    if (!aggregation_supported(item.kind, static_cast<std::uint8_t>(column->type)))
        return refuse(context, MVL_E_INCOMPATIBLE_TYPE, unsupported);
    if (column->type == symbol_type) return refuse(context, MVL_E_NOT_IMPLEMENTED, unsupported);
    // Only a bound held as an identifier needs checking; any other form, such as the offset in
    // RANGE(o.ts, +1h), is passed over.
    if (const auto* begin = std::get_if<identifier>(&s.range.begin))
        if (const mvl_error_t status = check_bound(context, *begin); is_error(status)) return status;
    if (const auto* end = std::get_if<identifier>(&s.range.end))
        if (const mvl_error_t status = check_bound(context, *end); is_error(status)) return status;
    return MVL_SUCCESS;
}

mvl_error_t check_subqueries(query_context& context) {
    for (const selected_entry& entry : context.pending_expressions) {
        // The first dereference yields the wrapper, the second the sub_select inside it. The
        // continue keeps this accepted entry away from the arithmetic test below.
        if (const auto* s = std::get_if<sub_select_node>(&entry.expression)) {
            if (const mvl_error_t status = check_sub_select(context, **s); is_error(status)) return status;
            continue;
        }
        if (holds_sub_select(entry.expression))
            return refuse(context, MVL_E_NOT_IMPLEMENTED, "Arithmetics are not supported with subqueries.");
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
