/*
 * Turns a planned statement into the row limit its fetch may carry. selection_row_limit() collects
 * the ORDER BY items and the answer of rows_reworked_after_fetch(), then leaves the arithmetic to
 * select_row_limit(). That answer is an OR over plan fields and the helpers here, so the
 * query_context must be planned before any of this is asked.
 */
#include "query/execution/row_limit.h"

#include "query/planner/planner_visitors.h"
#include "query/runner/query_context.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace {

bool folds_rows(std::uint8_t kind) noexcept {
    // The default kind is ruled out before the cast, so a plain column request is not read as an
    // aggregation code.
    return kind != column_request_key::default_kind &&
           !is_transformation_aggregation(static_cast<aggregation_type>(kind));
}

// An aggregation anywhere in a selected expression (sum(a*2) reads plain `a` and reduces it).
bool selects_aggregation(const query_context& c) {
    for (const selected_entry& entry : c.pending_expressions) {
        // An explicit stack instead of recursion: a left-deep chain of many thousand terms must
        // not use up the thread's stack.
        tree_walk::walk_stack<const expression*> pending;
        pending.push(&entry.expression);
        while (!pending.empty()) {
            const expression* x = pending.pop();
            // These two are expression alternatives of their own, not aggregation_op nodes, so the
            // next test would miss them.
            if (x->index() == expression_index::covariance || x->index() == expression_index::correlation)
                return true;
            if (x->index() == expression_index::aggregation_op &&
                !is_transformation_aggregation(std::get<expression_index::aggregation_op>(*x)->op.kind))
                return true;
            const auto operands = tree_walk::operands_of(*x);
            for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
        }
    }
    // One folding request of one table is enough, even when no pending expression holds an
    // aggregation.
    for (const auto& [table, requests] : c.columns_by_table)
        for (const auto& [request, planned] : requests)
            if (folds_rows(request.kind)) return true;
    return false;
}

bool has_having(const query_context& c) noexcept {
    return c.having_truth != 1 && c.having_truth != truth_unplanned;
}

bool groups_rows(const query_context& c) noexcept {
    // A zero duration stands for no GROUP BY duration.
    return !c.group_by_columns.empty() || c.group_by_duration != time::duration{} || c.aggregate_locally;
}

}  // namespace

bool rows_reworked_after_fetch(const select_execution_view& view) {
    const query_context& c = view.context;
    return has_having(c) || groups_rows(c) || is_asof_join(view.join_kind) || c.is_asof ||
           !c.pivot.column.empty() || c.restriction_kind != no_restriction || selects_aggregation(c);
}

std::vector<ordering_item> ordering_items(const query_context& context) {
    std::vector<ordering_item> items;
    items.reserve(context.order_by_columns.size());
    for (const order_by_column& o : context.order_by_columns)
        items.push_back({o.position, static_cast<std::uint8_t>(o.order == ast::sort_order::asc ? 0 : 1)});
    return items;
}

std::uint64_t selection_row_limit(const select_execution_view& view) {
    const query_context& c = view.context;
    return select_row_limit(view.limit, view.offset, ordering_items(c), c.timestamp_selected, false,
                            rows_reworked_after_fetch(view));
}

}  // namespace mvl::query
