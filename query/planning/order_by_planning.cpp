/*
 * Turns the items of an ORDER BY into indexes of output columns by matching them against the
 * selected entries in `pending_expressions`. The star check is a separate pass that comes first;
 * after it each item is taken as a column number or looked up among the shown entries, and what
 * passes is appended to `order_by_columns`. Nothing here gives out positions, so the entries must
 * carry theirs already. With PIVOT, the finished list is read once more to key the sort items by
 * output name.
 */
#include "query/planning/order_by_planning.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <span>

#include "query/planning/expression_equality.h"
#include "query/planning/selection_planning.h"
#include "query/planning/special_column_rules.h"
#include "query/runner/query_context.h"
#include "query/tree/tree_inspections.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace {

using sort_key_kind = special_column_kind;

// What the matched entry stands for: literals give way to the other operand, two different
// kinds make an ordinary value.
sort_key_kind order_by_classification(const expression& root) {
    const auto leaf = [](const expression& e) -> std::optional<sort_key_kind> {
        if (const auto* id = std::get_if<identifier>(&e)) {
            if (id->column == "$timestamp") return sort_key_kind::timestamp;
            if (id->column == "$table") return sort_key_kind::table;
            return sort_key_kind::other;
        }
        if (std::holds_alternative<variant::recursive_wrapper<sub_select>>(e))
            return sort_key_kind::sub_select;
        // The alternatives before identifier in the expression variant count as literals, so the
        // order of the variant is part of this test.
        if (e.index() < expression_index::identifier) return sort_key_kind::literal;
        return std::nullopt;
    };
    // `$timestamp + 1` stays a timestamp, so the check for the bare special column still sees it;
    // `$timestamp + a` becomes other and sorts like an ordinary value.
    const auto node = [](const expression&, const auto&, std::span<sort_key_kind> operands) -> sort_key_kind {
        if (operands.size() == 1) return operands[0];
        if (operands[0] == operands[1]) return operands[0];
        if (operands[0] == sort_key_kind::literal) return operands[1];
        if (operands[1] == sort_key_kind::literal) return operands[0];
        return sort_key_kind::other;
    };
    return tree_walk::rebuild<sort_key_kind>(root, leaf, node);
}

// Not symmetric: a sort item with a qualifier is turned away, while the selected column's
// qualifier is ignored. So `sum(x)` finds `sum(t.x)`, and `ma(x, 5)` passes over `ma(x, 3)`
// because the arguments differ.
bool same_aggregated_column(const expression& item, const expression& selected) {
    column_request_key a;
    column_request_key b;
    if (!extract_aggregated_column(&item, a) || !a.column.table.empty()) return false;
    if (!extract_aggregated_column(&selected, b)) return false;
    return a.kind == b.kind && a.column.column == b.column.column && a.arguments == b.arguments;
}

// Takes the highest position instead of counting entries, as several entries can share one column:
// positions 0, 1, 0 give 2. Without a shown entry that has a position the result is 0, and then
// every index is refused.
std::uint64_t shown_column_count(const query_context& context) {
    std::uint64_t count = 0;
    for (const selected_entry& e : context.pending_expressions)
        if (!e.hidden && e.position) count = std::max<std::uint64_t>(count, std::uint64_t{*e.position} + 1);
    return count;
}

bool plan_order_by_index(std::int64_t written, const ast::parsed_select& select, std::uint64_t shown,
                         ast::sort_order order, query_context& context) {
    if (select.pivot) {
        context.messages.emplace_back("ORDER BY index is forbidden when pivoting.");
        return false;
    }
    // A negative number wraps to a huge unsigned one and fails the upper bound, so -1 is refused
    // as 18446744073709551615.
    const auto index = static_cast<std::uint64_t>(written);
    if (index < 1 || index > shown) {
        context.messages.push_back(fmt::format("Invalid column index {} in ORDER BY.", index));
        return false;
    }
    context.order_by_columns.push_back({index - 1, order});
    return true;
}

bool check_special_sort_key(const expression& item, sort_key_kind k, const query_context& context,
                            message_list& messages) {
    const bool timestamp = k == sort_key_kind::timestamp;
    const char* name = timestamp ? "$timestamp" : "$table";
    // The probe entry has no alias, so only the special column written out can match; an alias of
    // it, or an expression around it such as `$timestamp + 1`, is refused.
    if (!order_by_matches(item, selected_entry(identifier(name)))) {
        messages.push_back(fmt::format("ORDER BY aliased {} expression is not supported.", name));
        return false;
    }
    if (!(timestamp ? context.timestamp_selected : context.table_selected)) {
        messages.push_back(fmt::format("Special column '{}' in ORDER BY was not selected.", name));
        return false;
    }
    return true;
}

bool plan_order_by_item(const ast::order_by_clause& item, const ast::parsed_select& select,
                        std::uint64_t shown, query_context& context) {
    if (const auto* index = std::get_if<std::int64_t>(&item.expr))
        return plan_order_by_index(*index, select, shown, item.order, context);
    const auto& entries = context.pending_expressions;
    const auto match = std::find_if(entries.begin(), entries.end(), [&](const selected_entry& e) {
        return !e.hidden && order_by_matches(item.expr, e);
    });
    if (match == entries.end()) {
        context.messages.emplace_back("All expressions in ORDER BY must be present in SELECT.");
        return false;
    }
    // The matched entry is classified, not the item, since the item may be an alias that says
    // nothing about what it stands for.
    const sort_key_kind k = order_by_classification(match->expression);
    if ((k == sort_key_kind::timestamp || k == sort_key_kind::table) &&
        !check_special_sort_key(item.expr, k, context, context.messages))
        return false;
    if (k == sort_key_kind::sub_select) {
        context.messages.emplace_back("ORDER BY sub-query is not supported.");
        return false;
    }
    context.order_by_columns.push_back({match->position.value_or(0), item.order});
    return true;
}

// Stores `i`, the item's place in `order_by_columns`, because PIVOT planning deletes sort columns
// by place when their entries go.
void plan_pivot_order_by(query_context& context) {
    for (std::uint32_t i = 0; i < context.order_by_columns.size(); ++i) {
        const order_by_column& column = context.order_by_columns[i];
        const auto& entries = context.pending_expressions;
        const auto at = std::find_if(entries.begin(), entries.end(), [&](const selected_entry& e) {
            return e.position && *e.position == column.position;
        });
        if (at == entries.end()) continue;
        context.pivot_order_by.insert_or_assign(expression_output_name(*at, false),
                                                pivot_order_by_entry{i, column.order});
    }
}

}  // namespace

bool order_by_matches(const expression& item, const selected_entry& entry) {
    if (item.index() == entry.expression.index() && expressions_equal(item, entry.expression)) return true;
    if (const auto* id = std::get_if<identifier>(&item);
        id != nullptr && id->table.empty() && !entry.name.empty() && id->column == entry.name)
        return true;
    return same_aggregated_column(item, entry.expression);
}

// Has to run before plan_order_by(): a selected `count(*)` equals the same sort item as a tree and
// would be accepted there. `t.*` passes here, as only an unqualified star is refused.
mvl_error_t check_order_by_star(const ast::parsed_select& select, query_context& context) {
    for (const ast::order_by_clause& item : select.order_by) {
        column_request_key key;
        if (extract_aggregated_column(&item.expr, key) && key.column.table.empty() &&
            key.column.column == "*") {
            context.messages.emplace_back("'ORDER BY *' is forbidden.");
            return MVL_E_INVALID_QUERY;
        }
    }
    return MVL_SUCCESS;
}

mvl_error_t plan_order_by(const ast::parsed_select& select, query_context& context) {
    context.order_by_columns.reserve(select.order_by.size());
    const std::uint64_t shown = shown_column_count(context);
    for (const ast::order_by_clause& item : select.order_by)
        if (!plan_order_by_item(item, select, shown, context)) return MVL_E_INVALID_QUERY;
    // Needs the complete list, since the places stored by name are indexes into it.
    if (select.pivot) plan_pivot_order_by(context);
    return MVL_SUCCESS;
}

}  // namespace mvl::query
