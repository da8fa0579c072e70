/*
 * Turns a parsed CREATE TABLE into entry keys and checked column records, then creates the table
 * on the cluster. The pipeline runs the prerequest chain first. The execution step then fills one
 * create_table_request_set, checks its names and sends it. That set is the only state passed
 * between the phases, and its column views point into its own argument records, so the records
 * must stay untouched until the send is over. Messages for the user gather in the context, while
 * the returned status decides whether the next phase runs.
 */
#include "query/runner/create_table.h"

#include <fmt/format.h>

#include "client/api/timestamps.h"
#include "client/requests/tag_attachment.h"
#include "client/requests/transaction.h"
#include "client/requests/transaction_end.h"
#include "query/runner/prerequest_chains.h"
#include "query/runner/statement_pipeline.h"
#include "query/tree/parsed_statement.h"

namespace mvl::query {

namespace {

constexpr std::uint32_t create_table_type = 3;

// An existing table is what IF NOT EXISTS asks for.
mvl_error_t tolerate_existing(const create_table_request_set& set, mvl_error_t status) {
    // Other statuses pass through unchanged, so a real failure still stops the statement under IF
    // NOT EXISTS. Both creation paths go through here, which lets the tagged path carry on to its
    // tags when the table was already there.
    return set.if_not_exists && status == MVL_E_ALIAS_ALREADY_EXISTS ? MVL_SUCCESS : status;
}

// The NUL becomes a counted character of the string: "t" gives a string of size 2.
std::string with_nul(const std::string& name) {
    std::string out = name;
    out.push_back('\0');
    return out;
}

}  // namespace

// Expects a fresh set: the vectors are appended to and never cleared, so a second call on the same
// set would mix the columns and tags of two statements.
mvl_error_t prepare_create_table_requests(const ast::parsed_create_table& statement, query_context& context,
                                          create_table_request_set& set) {
    set.if_not_exists = statement.if_not_exists;
    set.table = api::entry_key(statement.table_name);
    set.shard_size = statement.shard_size;
    set.tags.reserve(statement.tags.size());
    for (const std::string& tag : statement.tags) set.tags.emplace_back(tag);
    set.arguments.reserve(statement.columns.size());
    for (const auto& c : statement.columns)
        set.arguments.push_back({c.name, static_cast<std::uint8_t>(c.type), c.symtable});
    // Runs once all arguments are in place, because the views it returns point into them; adding
    // an argument later could reallocate the vector and leave the views dangling.
    const auto prepared =
        prepare_column_definitions(set.arguments.data(), set.arguments.size(), context.messages);
    if (is_error(prepared.status)) return prepared.status;
    set.columns.reserve(prepared.views.size());
    for (const definition_view& v : prepared.views) {
        // A column without a symbol table gets an empty view, which the reserved-name test below
        // accepts.
        const std::string_view symbol_table = v.symbol_table == nullptr
                                                  ? std::string_view{}
                                                  : std::string_view(v.symbol_table, v.symbol_table_length);
        set.columns.push_back({std::string_view(v.name, v.name_length), v.type, symbol_table});
    }
    return MVL_SUCCESS;
}

bool is_reserved_column(query_context& context, std::string_view name) {
    // One trailing NUL is dropped first, so "$c\0" is tested and reported as "$c". A lone NUL
    // becomes empty, and the empty test must come before front(), which is undefined on an empty
    // view.
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    if (name.empty() || name.front() != '$') return false;
    context.messages.push_back(fmt::format("Got reserved column '{}'.", name));
    return true;
}

mvl_error_t check_create_table_names(const create_table_request_set& set, query_context& context) {
    // Also guards the front() call below, which needs a non-empty alias.
    if (set.table.alias.empty() || set.columns.empty()) return MVL_E_INVALID_ARGUMENT;
    if (set.table.alias.front() == '$') {
        context.messages.push_back(fmt::format("Got reserved table name '{}'.", set.table.alias));
        return MVL_E_RESERVED_ALIAS;
    }
    for (const client::column_definition& c : set.columns)
        if (is_reserved_column(context, c.name) || is_reserved_column(context, c.symbol_table))
            return MVL_E_RESERVED_ALIAS;
    return MVL_SUCCESS;
}

mvl_error_t execute_create_table(api::handle& h, const create_table_request_set& set) {
    const std::string name = with_nul(set.table.alias);
    const client::table_creation creation{name, set.shard_size, set.columns};
    if (set.tags.empty()) return tolerate_existing(set, client::create_table(h, set.table, creation, 0));

    client::transaction_token token;
    // The token has to exist before the transaction that takes it over; a failure here returns
    // with no transaction to end.
    const mvl_error_t acquired = client::acquire_timestamp(token, h, set.table.id, false, true);
    if (is_error(acquired)) return acquired;
    client::transaction t(h, std::move(token));
    mvl_error_t status =
        tolerate_existing(set, client::create_table_in_transaction(t, set.table, creation, 0));
    // Tags are attached only when the creation succeeded or was tolerated. The status of whichever
    // step came last goes to end_transaction, so success and failure share the same single end.
    if (!is_error(status)) status = client::attach_tags_in_transaction(h, t, set.table, set.tags);
    return client::end_transaction(t, status);
}

mvl_error_t run_create_table(query_context& context, const ast::parsed_create_table& statement) {
    const auto build = [&] {
        prerequest_performer perform{&context, {}};
        for (const auto& c : statement.columns) perform.inputs.column_names.push_back(c.name);
        return run_prerequest_chain(prerequest_chain(ast::statement_index::create_table), perform);
    };
    const auto step = [&] {
        return execution_step<create_table_request_set>(
            context, create_table_type,
            [&](create_table_request_set& set) {
                return prepare_create_table_requests(statement, context, set);
            },
            [&](const create_table_request_set& set, statement_environment&) {
                // The names are checked before execute_create_table, so a refused name costs no
                // creation request.
                const mvl_error_t status = check_create_table_names(set, context);
                return is_error(status) ? status : execute_create_table(*context.handle, set);
            });
    };
    return run_pipeline(context, build, step);
}

}  // namespace mvl::query
