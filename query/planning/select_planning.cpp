/*
 * Plans a SELECT as a fixed sequence of steps that read and extend one shared query_context. The
 * select_planner methods mostly bind the handle, the parsed statement and the context to a free
 * function of the same name, while plan_select() decides which steps run and in which order. The
 * first error stops further planning and becomes the result. Besides the context, two things pass
 * between steps: the item list, rewritten until the selection is expanded, and the finds collected
 * from the conditions.
 */
#include "query/planning/select_planning.h"

#include "query/planning/aggregation_planning.h"
#include "query/planning/asof_join_planning.h"
#include "query/planning/condition_finds.h"
#include "query/planning/condition_planning.h"
#include "query/planning/find_sources.h"
#include "query/planning/from_tables.h"
#include "query/planning/group_by_planning.h"
#include "query/planning/having_planning.h"
#include "query/planning/order_by_planning.h"
#include "query/planning/pivot_planning.h"
#include "query/planning/selected_columns.h"
#include "query/planning/selection_planning.h"
#include "query/planning/special_column_rules.h"
#include "query/planning/statement_bounds.h"
#include "query/planning/statement_transaction.h"
#include "query/planning/sub_query_planning.h"
#include "query/planning/symbol_literals.h"
#include "query/planning/table_restrictions.h"
#include "query/planning/where_planning.h"
#include "query/runner/query_context.h"
#include "query/runner/tables_info_fetch.h"

namespace mvl::query {

// The select list is copied into items_ so that steps can rewrite the items while the parsed
// statement stays as it was. The handle is dereferenced by the transaction, table information and
// join steps, so it must not be null when those run.
select_planner::select_planner(api::handle* h, const ast::parsed_select& select, query_context& context)
    : handle_(h), select_(select), context_(context) {
    for (const client_function& item : select.select_list) items_.emplace_back(item);
}

mvl_error_t select_planner::check_composed_transformations() {
    // The query:: qualifier is required here and in the other forwarding methods: inside the class
    // the bare name finds the member and hides the free function.
    return query::check_composed_transformations(items_, !select_.order_by.empty(), context_);
}

mvl_error_t select_planner::place_special_columns() {
    query::place_special_columns(items_, context_);
    // The step has no failure to report; the fixed success gives it the same shape as the others
    // for plan_select().
    return MVL_SUCCESS;
}

mvl_error_t select_planner::prepare_transaction() {
    return query::prepare_transaction(*handle_, context_);
}

mvl_error_t select_planner::find_sources_step(mvl_error_t status) {
    // Takes the status so far because whether there is work is known only after collecting the
    // sources. An earlier error comes back untouched, and without sources so does the status
    // passed in.
    if (is_error(status)) return status;
    const side_sources sources = collect_find_sources(select_.from.left_tables, select_.from.right_tables);
    return sources.any() ? resolve_find_sources(handle_, sources, context_, context_.from) : status;
}

mvl_error_t select_planner::as_tables_sources_step(mvl_error_t status) {
    if (is_error(status)) return status;
    const side_sources sources =
        collect_as_tables_sources(select_.from.left_tables, select_.from.right_tables);
    return sources.any() ? resolve_as_tables_sources(handle_, sources, context_, context_.from) : status;
}

mvl_error_t select_planner::resolve_select_tables() {
    return query::resolve_select_tables(context_, context_.from, select_.from.left_tables,
                                        select_.from.right_tables, &items_, false);
}

mvl_error_t select_planner::fetch_tables_info() {
    tables_info_fetcher fetcher(*handle_, context_);
    return query::fetch_tables_info(fetcher);
}

mvl_error_t select_planner::expand_selection() {
    // Last use of items_ in these methods; later steps work on the context's pending_expressions
    // instead.
    return query::expand_selection(items_, context_);
}

mvl_error_t select_planner::check_group_by_tables() {
    return query::check_group_by_tables(context_);
}

mvl_error_t select_planner::plan_group_by() {
    return query::plan_group_by(select_, context_);
}

mvl_error_t select_planner::check_prewhere() {
    const ast::restrict_to_clause& r = select_.restriction;
    return query::check_prewhere({is_asof_join(select_.from.kind), select_.prewhere, select_.where,
                                  static_cast<std::uint8_t>(r.restriction), r.column, r.by_column, context_});
}

mvl_error_t select_planner::check_group_by_duration() {
    return query::check_group_by_duration(select_.time_ranges, select_.group_by, context_);
}

mvl_error_t select_planner::compute_time_ranges() {
    return query::compute_time_ranges(select_.time_ranges, context_);
}

mvl_error_t select_planner::name_selected_expressions() {
    return query::name_selected_expressions(select_.from.kind, context_);
}

mvl_error_t select_planner::check_subqueries() {
    return query::check_subqueries(context_);
}

mvl_error_t select_planner::check_special_columns() {
    return query::check_special_columns(context_);
}

mvl_error_t select_planner::check_order_by_star() {
    return query::check_order_by_star(select_, context_);
}

mvl_error_t select_planner::plan_order_by() {
    return query::plan_order_by(select_, context_);
}

mvl_error_t select_planner::resolve_selected_columns() {
    return query::resolve_selected_columns(select_, context_);
}

mvl_error_t select_planner::plan_aggregations() {
    return query::plan_aggregations(select_, context_);
}

mvl_error_t select_planner::plan_where_restrictions() {
    return query::plan_where_restrictions(context_);
}

bool select_planner::collect_condition_finds() {
    // Keeps the list for run_condition_finds(), which must therefore be called after this one. The
    // result only says whether there is anything to run.
    condition_finds_ = query::collect_condition_finds(context_);
    return !condition_finds_.empty();
}

mvl_error_t select_planner::run_condition_finds() {
    return query::run_condition_finds(condition_finds_, handle_, context_);
}

mvl_error_t select_planner::plan_asof_join() {
    return query::plan_asof_join(select_, context_);
}

mvl_error_t select_planner::plan_join_tables() {
    return query::plan_join_tables(*handle_, select_, context_);
}

mvl_error_t select_planner::resolve_symbol_literals() {
    return query::resolve_symbol_literals(handle_, context_);
}

mvl_error_t select_planner::table_restrictions_step(mvl_error_t status) {
    // With an error, no pending expressions, no requested columns or a where_truth other than 3,
    // nothing is built and the incoming status is handed on. The work list lives for this call
    // only.
    if (is_error(status) || context_.pending_expressions.empty() || context_.columns_by_table.empty() ||
        context_.where_truth != 3)
        return status;
    restriction_work_list work;
    return build_table_restrictions(context_, work);
}

// The rows below are planned together with the statement's execution; until they land they
// leave the context as it is, and the SELECT answers 0xF3000011 from its execution.
mvl_error_t select_planner::plan_pivot() {
    return query::plan_pivot(select_, context_);
}
mvl_error_t select_planner::plan_having() {
    return query::plan_having(select_, context_);
}

// Rows run top to bottom, and later ones rely on what earlier ones left in the context, so moving
// a row can change both its input and whether it runs at all.
mvl_error_t plan_select(select_planner& p) {
    query_context& c = p.context();
    const ast::parsed_select& s = p.select();
    mvl_error_t status = MVL_SUCCESS;
    // Runs its steps left to right until one fails; with two steps, a failing first keeps its
    // status and the second is not called. The runs argument is evaluated at the call, after the
    // rows above and even when an error is already pending, so it must stay free of side effects.
    // The void casts give both branches of the conditional the same type.
    const auto row = [&](bool runs, auto&& first, auto&&... second) {
        if (is_error(status) || !runs) return;
        status = first();
        ((is_error(status) ? void() : void(status = second())), ...);
    };
    row(true, [&] { return p.check_composed_transformations(); });
    row(true, [&] { return p.place_special_columns(); });
    // A context that already carries a set token keeps it, and no transaction is prepared for it.
    row(!c.token.is_set(), [&] { return p.prepare_transaction(); });
    // Called outside row() because these steps decide for themselves whether to run. They come
    // before the tables are resolved, since they write to the same context.from.
    status = p.find_sources_step(status);
    status = p.as_tables_sources_step(status);
    row(true, [&] { return p.resolve_select_tables(); });
    row(true, [&] { return check_condition_over_tables(c, {&s.prewhere, &s.where}); });
    // A statement without tables has nothing to fetch. With tables, a missing token or transaction
    // ends planning with a local internal error before the fetcher is built.
    row(!c.tables.empty(),
        [&] { return c.token.is_set() && c.transaction ? p.fetch_tables_info() : MVL_E_INTERNAL_LOCAL; });
    row(!s.select_list.empty(), [&] { return p.expand_selection(); });
    row(true, [&] { return p.check_subqueries(); });
    // The table check guards the planning: plan_group_by() runs only if it passed.
    row(
        !s.group_by.empty(), [&] { return p.check_group_by_tables(); }, [&] { return p.plan_group_by(); });
    row(true, [&] { return p.check_special_columns(); });
    row(true, [&] { return p.check_prewhere(); });
    row(
        true, [&] { return p.check_group_by_duration(); }, [&] { return p.compute_time_ranges(); });
    row(!c.pending_expressions.empty(), [&] { return p.name_selected_expressions(); });
    row(
        true, [&] { return p.check_order_by_star(); }, [&] { return p.plan_order_by(); });
    row(!c.pending_expressions.empty(), [&] { return p.resolve_selected_columns(); });
    // Both the as-of join and the tables it joins are planned only when there are time ranges and
    // the join is an as-of join; otherwise the pair is skipped without an error.
    row(
        !c.time_ranges.empty() && is_asof_join(s.from.kind), [&] { return p.plan_asof_join(); },
        [&] { return p.plan_join_tables(); });
    row(!c.pending_expressions.empty(), [&] { return p.plan_aggregations(); });
    // Any one of the three conditions is enough, so a restriction clause gets planned even when
    // neither truth value is 3.
    row(c.asof_where_truth == 3 || c.where_truth == 3 || c.restriction_kind != no_restriction,
        [&] { return p.plan_where_restrictions(); });
    // Collecting always happens unless an error is pending; an empty list counts as success and no
    // find is run.
    row(true, [&] { return p.collect_condition_finds() ? p.run_condition_finds() : MVL_SUCCESS; });
    row(!c.pending_expressions.empty(), [&] { return p.resolve_symbol_literals(); });
    status = p.table_restrictions_step(status);
    // Has to stay behind the rows that test pending_expressions: PIVOT takes columns out of that
    // list and can leave it empty, for example when every selected column belongs to a pivoted
    // table. Placed earlier, it would make naming, column resolution, aggregations and symbol
    // literals skip silently.
    row(s.pivot.has_value(), [&] { return p.plan_pivot(); });
    row(true, [&] { return p.plan_having(); });
    // Either the first error, or the status of the last step that ran; a non-error status from an
    // earlier row is overwritten by the next one.
    return status;
}

}  // namespace mvl::query
