/*
 * Routes a parsed statement to the code that runs it, by the alternative the variant holds. Kinds
 * with a runner of their own are handed over at once; others, such as the SHOW statements, go
 * through run_statement_chain. There chain_inputs collects what the prerequest chain needs, and
 * run_pipeline receives the chain and the execution step as two callables. The step is given the
 * type code and ends in execute_statement, which picks the runner at compile time.
 */
#include "query/runner/statement_dispatch.h"

#include <type_traits>

#include "query/runner/alter_table_statement.h"
#include "query/runner/analyze_statement.h"
#include "query/runner/create_table.h"
#include "query/runner/delete_statement.h"
#include "query/runner/drop_table.h"
#include "query/runner/insert_table.h"
#include "query/runner/nuke_bucket.h"
#include "query/runner/prerequest_chains.h"
#include "query/runner/privilege_change.h"
#include "query/runner/reload_user_config.h"
#include "query/runner/select_statement.h"
#include "query/runner/show_disk_usage.h"
#include "query/runner/show_statements.h"
#include "query/runner/statement_pipeline.h"
#include "query/runner/trim_statement.h"
#include "query/runner/update_statement.h"

namespace mvl::query {

namespace {

// The statement type codes the environment records, by statement kind.
constexpr std::uint32_t type_code(std::size_t kind) noexcept {
    namespace k = ast::statement_index;
    // The codes are fixed numbers, independent of a kind's place in the variant, so reordering the
    // alternatives leaves them as they are. CREATE TABLE and INSERT have no case here and get
    // no_statement_type; 2, 3 and 5 are not handed out by this switch.
    switch (kind) {
        case k::select:
            return 1;
        case k::drop_table:
            return 4;
        case k::alter_table:
            return 6;
        case k::grant:
            return 7;
        case k::revoke:
            return 8;
        case k::delete_:
            return 9;
        case k::show_grants:
            return 10;
        case k::show_disk_usage:
            return 11;
        case k::show_tables:
            return 12;
        case k::update:
            return 13;
        case k::nuke:
            return 14;
        case k::analyze:
            return 15;
        case k::show_table:
            return 16;
        case k::trim:
            return 17;
        case k::reload_user_config:
            return 18;
        default:
            return no_statement_type;
    }
}

// std::visit instantiates this for each alternative, so if constexpr keeps out members a kind does
// not have. Fields that no branch sets keep their defaults. Several inputs are pointers to the
// statement's own members, so the statement must outlive them.
template <class Statement>
prerequest_inputs chain_inputs(const Statement& statement) {
    prerequest_inputs in;
    // The test is for a member called tables, not for listed types: a new statement kind with such
    // a member is picked up without a change here.
    if constexpr (requires { statement.tables; }) in.tables = &statement.tables;
    if constexpr (std::is_same_v<Statement, ast::parsed_select>) in.select = &statement;
    if constexpr (std::is_same_v<Statement, ast::parsed_drop_table>) in.if_exists = statement.if_exists;
    if constexpr (std::is_same_v<Statement, ast::parsed_delete>) {
        in.condition = &statement.condition;
        in.duplicates = statement.duplicates;
        in.duplicate_columns = &statement.duplicate_columns;
    }
    if constexpr (std::is_same_v<Statement, ast::parsed_update>) in.condition = &statement.condition;
    // Added names come before dropped ones in one list: adding a and b while dropping c gives a,
    // b, c.
    if constexpr (std::is_same_v<Statement, ast::parsed_alter_table>) {
        for (const auto& c : statement.columns_to_add) in.column_names.push_back(c.name);
        for (const std::string& c : statement.columns_to_drop) in.column_names.push_back(c);
    }
    if constexpr (std::is_same_v<Statement, ast::parsed_analyze>)
        in.declare_columns = declare_analyze_columns;
    if constexpr (std::is_same_v<Statement, ast::parsed_trim>) in.declare_columns = declare_trim_columns;
    if constexpr (std::is_same_v<Statement, ast::parsed_show_disk_usage>)
        in.declare_columns = declare_disk_usage_column;
    if constexpr (std::is_same_v<Statement, ast::parsed_show_grants>)
        in.declare_columns = declare_show_grants_columns;
    if constexpr (std::is_same_v<Statement, ast::parsed_show_table>)
        in.declare_columns = declare_show_table_columns;
    if constexpr (std::is_same_v<Statement, ast::parsed_show_tables>)
        in.declare_columns = declare_show_tables_column;
    return in;
}

// execution_step is parametrized on a request set; the kinds run here bind nothing, so an empty
// type fills the place.
struct no_request_set {};

// The execution core of a kind that runs through the shared chain; 0xF3000011 for those not
// carried yet.
template <class Statement>
mvl_error_t execute_statement(query_context& context, [[maybe_unused]] const Statement& statement) {
    [[maybe_unused]] api::handle* h = context.handle;
    // A context can be built on a null handle, as the environment test does, so the handle is
    // checked before it is dereferenced. The else chain discards the branches of other kinds,
    // whose runners do not take this statement type.
    if constexpr (std::is_same_v<Statement, ast::parsed_show_disk_usage>)
        return h == nullptr ? MVL_E_INTERNAL_LOCAL : execute_show_disk_usage(*h, statement, context);
    else if constexpr (std::is_same_v<Statement, ast::parsed_show_grants>)
        return h == nullptr ? MVL_E_INTERNAL_LOCAL : execute_show_grants(*h, statement, context);
    else if constexpr (std::is_same_v<Statement, ast::parsed_show_table>)
        return h == nullptr ? MVL_E_INTERNAL_LOCAL : execute_show_table(*h, statement, context);
    else if constexpr (std::is_same_v<Statement, ast::parsed_show_tables>)
        return h == nullptr ? MVL_E_INTERNAL_LOCAL : execute_show_tables(*h, statement, context);
    else
        return MVL_E_NOT_IMPLEMENTED;
}

// The prerequest chain of the statement's kind, then its execution step.
template <class Statement>
mvl_error_t run_statement_chain(query_context& context, const Statement& statement, std::size_t kind) {
    const auto build = [&] {
        prerequest_performer perform{&context, chain_inputs(statement)};
        // The chain is chosen by the run-time kind and the inputs by the static type; they agree
        // because dispatch_statement passes the index of the same variant it visits.
        return run_prerequest_chain(prerequest_chain(kind), perform);
    };
    const auto step = [&] {
        // The binding has nothing to do and reports success, which lets the step go on to the
        // core. The core reaches the environment through context, so its second parameter stays
        // unnamed.
        return execution_step<no_request_set>(
            context, type_code(kind), [](no_request_set&) { return MVL_SUCCESS; },
            [&](const no_request_set&, statement_environment&) {
                return execute_statement(context, statement);
            });
    };
    return run_pipeline(context, build, step);
}

}  // namespace

mvl_error_t dispatch_statement(query_context& context, const ast::parsed_statement& statement) {
    // A variant holds one alternative, so at most one of these tests succeeds and their order does
    // not affect the result. A kind that gains a runner of its own needs a test ahead of the
    // visit, or it takes the shared chain.
    if (const auto* select = std::get_if<ast::parsed_select>(&statement)) return run_select(context, *select);
    if (const auto* create = std::get_if<ast::parsed_create_table>(&statement))
        return run_create_table(context, *create);
    if (const auto* insert = std::get_if<ast::parsed_insert_table>(&statement))
        return run_insert_table(context, *insert);
    if (const auto* analyze = std::get_if<ast::parsed_analyze>(&statement))
        return run_analyze(context, *analyze);
    if (const auto* trim = std::get_if<ast::parsed_trim>(&statement)) return run_trim(context, *trim);
    if (const auto* grant = std::get_if<ast::parsed_grant>(&statement)) return run_grant(context, *grant);
    if (const auto* revoke = std::get_if<ast::parsed_revoke>(&statement)) return run_revoke(context, *revoke);
    if (const auto* nuke = std::get_if<ast::parsed_nuke>(&statement)) return run_nuke(context, *nuke);
    if (const auto* reload = std::get_if<ast::parsed_reload_user_config>(&statement))
        return run_reload_user_config(context, *reload);
    if (const auto* erase = std::get_if<ast::parsed_delete>(&statement)) return run_delete(context, *erase);
    if (const auto* drop = std::get_if<ast::parsed_drop_table>(&statement))
        return run_drop_table(context, *drop);
    if (const auto* alter = std::get_if<ast::parsed_alter_table>(&statement))
        return run_alter_table(context, *alter);
    if (const auto* update = std::get_if<ast::parsed_update>(&statement)) return run_update(context, *update);
    const std::size_t kind = statement.index();
    // Refused ahead of the visit, because run_statement_chain would involve a prerequest chain
    // before execute_statement gave the same status.
    if (kind == ast::statement_index::orderbook || kind == ast::statement_index::slippage)
        return MVL_E_NOT_IMPLEMENTED;
    return std::visit([&](const auto& s) { return run_statement_chain(context, s, kind); }, statement);
}

}  // namespace mvl::query
