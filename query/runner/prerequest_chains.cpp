/*
 * Holds the prerequest chains as constant arrays, picks one by statement kind, and carries out
 * single steps on a query context. The steps pass their results on through that context: the
 * transaction step supplies the token and transaction, the resolving steps the table set, and
 * later steps read both. What a step needs from the statement comes from the performer's inputs.
 * The order within an array is therefore part of its meaning.
 */
#include "query/runner/prerequest_chains.h"

#include <array>

#include "query/planning/condition_finds.h"
#include "query/planning/condition_planning.h"
#include "query/planning/duplicate_columns.h"
#include "query/planning/find_sources.h"
#include "query/planning/from_tables.h"
#include "query/planning/select_planning.h"
#include "query/planning/selection_planning.h"
#include "query/planning/statement_bounds.h"
#include "query/planning/statement_transaction.h"
#include "query/planning/symbol_literals.h"
#include "query/planning/where_planning.h"
#include "query/runner/tables_info_fetch.h"
#include "query/tree/parsed_statement.h"

namespace mvl::query {

namespace {

using s = prerequest_step;
namespace k = ast::statement_index;

// The column check needs neither token nor tables, so a repeated column ends the statement before
// a transaction is prepared.
constexpr std::array alter_table{s::duplicate_columns, s::transaction, s::find_sources, s::resolve_tables,
                                 s::table_information};
constexpr std::array analyze{s::transaction, s::find_sources, s::resolve_tables, s::table_information,
                             s::result_columns};
constexpr std::array create_table{s::duplicate_columns};
// The table information step has to follow the transaction step, since it fails on a non-empty
// table set without a token and transaction. Condition types and symbol literals come after it,
// once the tables have been described.
constexpr std::array delete_{s::transaction,     s::find_sources,       s::resolve_tables,
                             s::conditions,      s::referenced_sources, s::table_information,
                             s::condition_types, s::symbol_literals,    s::duplicates_clause};
constexpr std::array drop_table{s::transaction, s::find_sources, s::resolve_tables_if_exists};
// The insert_table step fills the set that table_information describes. The other way round,
// table_information could find an empty set and succeed without fetching anything.
constexpr std::array insert_table{s::duplicate_columns, s::transaction, s::insert_table,
                                  s::table_information};
// A single step: the planner does the whole preparation of a SELECT.
constexpr std::array select{s::plan_select};
constexpr std::array show_with_tables{s::transaction, s::find_sources, s::named_tables, s::result_columns};
constexpr std::array show_tables{s::transaction, s::result_columns};
constexpr std::array trim{s::transaction, s::find_sources, s::resolve_tables, s::table_information,
                          s::result_columns};
constexpr std::array grant{s::transaction, s::find_sources, s::named_tables};
// The same steps as DELETE, without the closing duplicates clause.
constexpr std::array update{s::transaction,     s::find_sources,       s::resolve_tables,
                            s::conditions,      s::referenced_sources, s::table_information,
                            s::condition_types, s::symbol_literals};
constexpr std::array reload_user_config{s::transaction};

}  // namespace

// The spans point at constant arrays with static storage, so they stay valid for the whole run. A
// kind without a case gets an empty span, and running that is a success with no step performed.
std::span<const prerequest_step> prerequest_chain(std::size_t kind) noexcept {
    switch (kind) {
        case k::alter_table:
            return alter_table;
        case k::analyze:
            return analyze;
        case k::create_table:
            return create_table;
        case k::delete_:
            return delete_;
        case k::drop_table:
            return drop_table;
        case k::insert_table:
            return insert_table;
        case k::select:
            return select;
        case k::show_grants:
        case k::show_table:
        case k::show_disk_usage:
            return show_with_tables;
        case k::show_tables:
            return show_tables;
        case k::trim:
            return trim;
        case k::grant:
        case k::revoke:
            return grant;
        case k::update:
            return update;
        case k::reload_user_config:
            return reload_user_config;
        default:
            return {};
    }
}

// A token that is already set is kept, so a statement joins the transaction the context already
// has instead of preparing a second one.
mvl_error_t transaction_step(query_context& context) {
    if (context.token.is_set()) return MVL_SUCCESS;
    return prepare_transaction(*context.handle, context);
}

// The empty set is tested first, so a context without tables passes even when it has no
// transaction.
mvl_error_t table_information_step(query_context& context) {
    if (context.tables.empty()) return MVL_SUCCESS;
    if (!context.token.is_set() || !context.transaction) return MVL_E_INTERNAL_LOCAL;
    tables_info_fetcher fetcher(*context.handle, context);
    return fetch_tables_info(fetcher);
}

// This function and the declare functions after it have the signature of
// prerequest_inputs::declare_columns. A caller stores one of them there, and the result_columns
// step calls it.
void declare_analyze_columns(query_context& context) {
    select_fixed_columns(context, {"shard offset", "error count"});
}
void declare_trim_columns(query_context& context) {
    select_fixed_columns(context, {"count", "bytes"});
}
void declare_disk_usage_column(query_context& context) {
    select_fixed_columns(context, {"disk_usage"});
}
void declare_show_grants_columns(query_context& context) {
    select_grants_columns(context);
}
void declare_show_table_columns(query_context& context) {
    plan_show_table_selection(context);
}
void declare_show_tables_column(query_context& context) {
    select_fixed_column(context, identifier("$table", "name"));
}

namespace {

// A static object, so the returned reference can be passed on without any lifetime concern. It
// stands in for an absent table list and for the right-hand side of a join.
const from_list& no_tables() {
    static const from_list empty;
    return empty;
}

// Takes the place of a condition the statement does not have, so the checks below need no separate
// path for a missing WHERE.
const v0::conditional_expression& constant_true() {
    static const v0::conditional_expression truth{true};
    return truth;
}

}  // namespace

// Each case returns its own status, and deciding whether the chain goes on is left to
// run_prerequest_chain(). The context pointer must not be null.
mvl_error_t prerequest_performer::operator()(prerequest_step step) {
    query_context& c = *context;
    const from_list& tables = inputs.tables != nullptr ? *inputs.tables : no_tables();
    switch (step) {
        case s::transaction:
            return transaction_step(c);
        // Nothing is resolved when the list holds no FIND source.
        case s::find_sources: {
            const side_sources sources = collect_find_sources(tables, no_tables());
            return sources.any() ? resolve_find_sources(c.handle, sources, c, c.from) : MVL_SUCCESS;
        }
        case s::resolve_tables:
            return resolve_select_tables(c, c.from, tables, no_tables(), nullptr, false);
        // Differs from resolve_tables in the last argument alone: the statement's flag replaces a
        // fixed false.
        case s::resolve_tables_if_exists:
            return resolve_select_tables(c, c.from, tables, no_tables(), nullptr, inputs.if_exists);
        case s::named_tables:
            if (tables.empty()) return MVL_E_INVALID_ARGUMENT;
            return resolve_statement_tables(c, c.from, tables, no_tables());
        case s::table_information:
            return table_information_step(c);
        case s::duplicate_columns:
            return check_duplicate_columns(c.messages, inputs.column_names);
        // Two checks in a row: the second, over the resolved tables, reads c.where_condition and
        // is skipped when the first reports an error. An informational status from the first is
        // dropped in favour of the second's result.
        case s::conditions: {
            const mvl_error_t status =
                check_prewhere({false,
                                constant_true(),
                                inputs.condition != nullptr ? *inputs.condition : constant_true(),
                                no_restriction,
                                {},
                                {},
                                c});
            return is_error(status) ? status : check_condition_over_tables(c, {&c.where_condition});
        }
        case s::condition_types:
            return type_check_row_condition(c);
        case s::symbol_literals:
            return resolve_symbol_literals(c.handle, c);
        // Works on the FIND expressions collected from the context, not on the table list that
        // find_sources handles. Without any, no find is run.
        case s::referenced_sources: {
            const std::vector<const find*> finds = collect_condition_finds(c);
            return finds.empty() ? MVL_SUCCESS : run_condition_finds(finds, c.handle, c);
        }
        case s::duplicates_clause:
            if (inputs.duplicates == duplicate_type::none) return MVL_SUCCESS;
            return plan_where_duplicate(
                inputs.duplicates,
                inputs.duplicate_columns != nullptr ? *inputs.duplicate_columns : std::vector<std::string>{},
                c);
        // With no function supplied the step declares nothing and still succeeds.
        case s::result_columns:
            if (inputs.declare_columns != nullptr) inputs.declare_columns(c);
            return MVL_SUCCESS;
        case s::insert_table:
            // The name is tested before the set is cleared, so a refused step leaves the table set
            // as it was.
            if (inputs.table.empty()) return MVL_E_INVALID_ARGUMENT;
            c.tables.clear();
            c.tables.insert({api::entry_key(inputs.table), 0});
            return MVL_SUCCESS;
        case s::plan_select: {
            // A missing SELECT is reported as a local internal error, not as a bad argument.
            if (inputs.select == nullptr) return MVL_E_INTERNAL_LOCAL;
            select_planner planner(c.handle, *inputs.select, c);
            return query::plan_select(planner);
        }
    }
    // Reached when the value matches no enumerator; the cases above all return.
    return MVL_E_INTERNAL_LOCAL;
}

}  // namespace mvl::query
