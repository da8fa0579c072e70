#include "query/execution/select_execute_step.h"

#include "query/execution/joined_selection.h"
#include "query/execution/plain_column_fetch.h"
#include "query/execution/restriction_phase.h"
#include "query/execution/row_limit.h"

namespace mvl::query {

namespace {

bool is_restricted(const query_context& c) noexcept {
    return c.where_truth == 3 || c.restriction_kind != no_restriction;
}

bool token_set(const select_execution_view& view) noexcept {
    return view.context.token.is_set();
}

}  // namespace

std::size_t from_table_count(const select_execution_view& view) noexcept {
    return view.context.tables.size();
}

mvl_error_t transaction_ready(const select_execution_view& view) noexcept {
    return token_set(view) ? MVL_SUCCESS : MVL_E_INTERNAL_LOCAL;
}

extraction_view make_extraction_view(const select_execution_view& view) {
    const query_context& c = view.context;
    extraction_view v;
    v.time_ranges = c.time_ranges;
    v.group_by_duration = c.group_by_duration;
    for (const auto& [table, columns] : c.group_by_columns) {
        std::vector<std::uint64_t>& indexes = v.group_by_columns[table.table];
        for (const indexed_column& column : columns) indexes.push_back(column.index);
    }
    for (const auto& [table, requests] : c.columns_by_table) v.columns_by_table.emplace(table.name, requests);
    for (const table_info& info : c.table_infos) v.shard_sizes.emplace(info.name, info.shard_size);
    v.from_tables = from_table_count(view);
    v.group_by_table = c.group_by_table;
    v.restricted = is_restricted(c);
    v.single_qualifier = c.single_qualifier;
    v.asof = is_asof_join(view.join_kind);
    v.client_side_grouping = c.aggregate_locally;
    v.token = &c.token;
    v.entries = &c.pending_expressions;
    return v;
}

select_plan make_select_plan(const select_execution_view& view, const statement_environment& environment) {
    const query_context& c = view.context;
    select_plan plan;
    plan.token = c.token.copy();
    plan.tables = c.table_infos;
    for (const named_table& t : c.tables) plan.from.push_back({t.key.id, t.key.alias});
    plan.aggregate_locally = c.aggregate_locally;
    select_request_plan& r = plan.request;
    for (const auto& [table, requests] : c.columns_by_table) {
        plan.columns_by_table.emplace(table.name, requests);
        column_request_map& columns = r.tables[table.name];
        for (const auto& [key, planned] : requests) {
            column_request_details d;
            d.type = static_cast<std::uint8_t>(planned.column.type);
            d.value = static_cast<std::uint64_t>(planned.column.index);
            d.symbol_table = planned.column.symbol_table;
            columns.emplace(key, std::move(d));
        }
    }
    r.group_by_duration = c.group_by_duration;
    for (const auto& [table, columns] : c.group_by_columns) {
        group_by_column_set& set = r.group_by_columns[table.table];
        for (const indexed_column& column : columns) set.emplace(column.index, column.name);
    }
    if (!r.group_by_columns.empty() || r.group_by_duration.has_calendar_part() ||
        r.group_by_duration.has_clock_part())
        for (const auto& [table, requests] : c.columns_by_table)
            r.group_by_ranges[table.name] = c.time_ranges;
    if (c.where_truth == 3) r.condition = c.where_condition;
    plan.table_finds = &c.table_finds;
    r.keyed_code = c.restriction_kind;
    if (c.restriction_kind != no_restriction) r.keyed_column = c.restriction_column.column;
    r.time_ranges = c.time_ranges;
    r.limit = view.limit;
    r.offset = view.offset;
    r.ordering = ordering_items(c);
    r.timestamp_selected_first = environment.timestamp_selected;
    r.rows_reworked = rows_reworked_after_fetch(view);
    return plan;
}

mvl_error_t send_planned_select_requests(api::handle& client, const select_execution_view& view,
                                         statement_environment& environment) {
    const select_plan plan = make_select_plan(view, environment);
    select_send_context context{client, plan, environment, {}};
    return send_select_requests(context);
}

select_step_phases select_step_defaults() {
    select_step_phases phases;
    phases.restrictions = [](api::handle& h, const select_execution_view& v, statement_environment& e) {
        return compute_restrictions(h, v, e);
    };
    phases.joined.applies = [](const selection_work& w) { return use_select_for_asof_join(w); };
    phases.joined.ready = [](const selection_work& w) { return check_transaction_ready(w); };
    phases.joined.select = [](selection_work& w) { return select_for_asof_join(w); };
    phases.extraction.applies = [](const extraction_workspace& w) { return use_result_extraction(w); };
    phases.extraction.ready = [](const select_execution_view& v) { return transaction_ready(v); };
    phases.extraction.extract = [](extraction_workspace& w) { return extract_select_results(w); };
    phases.plain_columns = [](api::handle& h, const select_execution_view& v, statement_environment& e) {
        return fetch_plain_columns(h, v, e);
    };
    phases.per_shard = &send_planned_select_requests;
    return phases;
}

execution_chain execute_select_requests(execution_chain chain) {
    return execute_select_requests(chain, select_step_defaults());
}

execution_chain execute_select_requests(execution_chain chain, const select_step_phases& phases) {
    if (is_error(chain.status)) return chain;
    api::handle& client = *chain.client;
    const select_execution_view& view = *chain.view;
    statement_environment& environment = *chain.environment;
    const query_context& c = view.context;
    const bool restricted = is_restricted(c);
    const bool asof = is_asof_join(view.join_kind);
    const std::size_t tables = from_table_count(view);
    const bool grouped = !c.group_by_columns.empty();
    mvl_error_t& status = chain.status;

    // 1. Restrictions across several tables.
    if (restricted && !asof && tables != 1)
        status = token_set(view) && tables > 0 ? phases.restrictions(client, view, environment)
                                               : MVL_E_INTERNAL_LOCAL;

    // 2. Joined selection.
    if (!is_error(status) && phases.joined.applies) {
        selection_work work{client, view, environment, {}};
        if (phases.joined.applies(work)) {
            status = phases.joined.ready(work);
            if (!is_error(status)) status = phases.joined.select(work);
        }
    }

    // 3. Extraction of grouped node results.
    if (!is_error(status)) {
        extraction_view extraction = make_extraction_view(view);
        // A restricted statement's groups take only the rows the restriction phase selected,
        // where it evaluated any column's part of the condition.
        if (!c.column_restrictions.empty()) extraction.row_selections = &environment.row_selections;
        extraction_workspace workspace(client, extraction, environment.columns);
        if (phases.extraction.applies(workspace)) {
            status = phases.extraction.ready(view);
            if (!is_error(status)) {
                status = phases.extraction.extract(workspace);
                environment.extracted_values.fetch_add(workspace.extracted_values);
            }
        }
    }

    // 4. Plain columns at the rows the restrictions selected; grouped by a column too when the
    // client groups the rows itself, since then no node groups are extracted (ASOF reads its own).
    const bool grouped_by_nodes = grouped && (asof || !c.aggregate_locally);
    if (!is_error(status) && restricted && !grouped_by_nodes && tables != 1 && !c.single_qualifier)
        status = token_set(view) && tables > 0 ? phases.plain_columns(client, view, environment)
                                               : MVL_E_INTERNAL_LOCAL;

    // 5. Per-shard requests.
    if (!is_error(status) && restricted && (asof || tables == 1 || c.single_qualifier)) {
        if (!token_set(view))
            status = MVL_E_INTERNAL_LOCAL;
        else if (!c.single_qualifier && !asof)
            status = MVL_E_INVALID_QUERY;
        else
            status = phases.per_shard(client, view, environment);
    }
    return chain;
}

}  // namespace mvl::query
