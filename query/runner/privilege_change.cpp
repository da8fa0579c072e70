/*
 * Carries out GRANT and REVOKE through one shared path that differs in the statement type, the
 * chain and which of two masks is filled. The pipeline first runs the prerequest chain, which
 * supplies the transaction and the table set. Preparation then merges written names and found
 * tables into one list of entries, and execution sends the changes and ends the transaction with
 * the resulting status. All requests of a statement go through that one transaction, so they stand
 * or fall together.
 */
#include "query/runner/privilege_change.h"

#include <set>
#include <variant>

#include "client/requests/entry_removal.h"
#include "client/requests/single_entry_requests.h"
#include "client/requests/tagged_entries.h"
#include "client/requests/transaction_end.h"
#include "client/wire/carrier_requests.h"
#include "query/runner/prerequest_chains.h"
#include "query/runner/statement_pipeline.h"
#include "query/tree/parsed_statement.h"
#include "runtime/serialization/primitives.h"

namespace mvl::query {

namespace {

constexpr std::uint32_t grant_statement_type = 7;
constexpr std::uint32_t revoke_statement_type = 8;

// One message-16 (or 100) request inside the statement's transaction: the node keeps the change
// until the transaction ends, so a later failure rolls it back.
mvl_error_t send_change(client::transaction& t, std::uint16_t message_id, const api::entry_key& entry,
                        const std::string& user, std::uint64_t revoke, std::uint64_t grant,
                        client::privilege_outcome& outcome) {
    // The name is sent with one trailing NUL, so a three-letter alias takes four bytes.
    const std::string alias = entry.alias + '\0';
    const client::privilege_change request{alias, user, 0, revoke, grant};
    client::reply_reader reader;
    reader.form = client::reply_reader::kind::metadata_with_payload;
    // The reply is read into a local and copied out once all of it has been read. A reply that
    // fails to parse leaves the caller's outcome untouched.
    reader.read_payload = [&](std::span<const std::uint8_t> content) {
        serialization::input_stream in(content);
        client::privilege_outcome read;
        serialization::error_code ec = serialization::read_u8(in, read.entry_type);
        serialization::read_next(ec, in, read.value);
        if (!ec) outcome = read;
        return ec;
    };
    return t.transactional_request(
        entry,
        [&](std::uint64_t sequence, const mvl::uuid& uuid) {
            return client::prepare_carrier_request(
                client::build_privilege_change_request(message_id, request), entry.id, sequence, &uuid,
                chord::transactional_option);
        },
        reader);
}

// Changes one entry for one user and, when the entry is a tag, the entries it tags. The tag goes
// first because its reply supplies both the entry type and the value that GRANT passes on.
mvl_error_t change_one(api::handle& h, client::transaction& t, const privilege_change_set& set,
                       const api::entry_key& entry, const std::string& user) {
    client::privilege_outcome outcome;
    // One of the two masks is always 0: with a mask of 5, GRANT sends revoke 0 and grant 5, REVOKE
    // sends revoke 5 and grant 0.
    const std::uint64_t grant = set.grant ? set.mask : 0;
    const std::uint64_t revoke = set.grant ? 0 : set.mask;
    const mvl_error_t status =
        send_change(t, client::message_ids::cluster_request_16, entry, user, revoke, grant, outcome);
    if (is_error(status)) return status;
    if (outcome.entry_type != client::entry_type_codes::tag) return status;
    std::vector<std::string> tagged;
    if (const mvl_error_t listed = client::list_tagged_entries(h, t, entry, tagged); is_error(listed))
        return listed;
    const std::uint64_t tagged_grant = set.grant ? outcome.value : 0;
    for (const std::string& alias : tagged) {
        // The replies for tagged entries are not examined, so the change goes one level deep: a
        // tagged entry that is itself a tag is not followed from here.
        client::privilege_outcome ignored;
        const mvl_error_t s = send_change(t, client::message_ids::cluster_entry_request,
                                          api::entry_key(alias), user, revoke, tagged_grant, ignored);
        if (is_error(s)) return s;
    }
    // The status is the one for the entry itself; successful outcomes of the tagged entries are
    // not reported.
    return status;
}

// A template because the two statements are separate types that share the member names tables,
// users and privileges.
template <class Statement>
mvl_error_t run_privilege_statement(query_context& context, const Statement& statement, bool grant) {
    const auto build = [&] {
        prerequest_performer perform{&context, {}};
        perform.inputs.tables = &statement.tables;
        return run_prerequest_chain(
            prerequest_chain(grant ? ast::statement_index::grant : ast::statement_index::revoke), perform);
    };
    const auto step = [&] {
        return execution_step<privilege_change_set>(
            context, grant ? grant_statement_type : revoke_statement_type,
            [&](privilege_change_set& set) {
                prepare_privilege_change(statement.tables, statement.users, statement.privileges, grant,
                                         context, set);
                return MVL_SUCCESS;
            },
            [&](const privilege_change_set& set, statement_environment&) {
                return execute_privilege_change(context, set);
            });
    };
    return run_pipeline(context, build, step);
}

}  // namespace

// The set keeps a pointer to the users, not a copy, so the statement must outlive it. Users are
// not made unique: one written twice gets two requests per entry.
void prepare_privilege_change(const from_list& written, const std::vector<std::string>& users,
                              auth::privilege privileges, bool grant, const query_context& context,
                              privilege_change_set& set) {
    set.grant = grant;
    set.users = &users;
    set.mask = static_cast<std::uint64_t>(privileges);
    // Holds the names already taken, across both loops. With a written and a FIND source yielding
    // a and b, the entries are a, b. Sources that are not plain names are passed over in the first
    // loop and arrive through the context's tables in the second.
    std::set<std::string> listed;
    for (const table_source& source : written)
        if (const auto* named = std::get_if<named_identifier>(&source))
            if (listed.insert(named->name.column).second) set.entries.emplace_back(named->name.column);
    for (const named_table& table : context.tables)
        if (listed.insert(table.key.alias).second) set.entries.push_back(table.key);
}

mvl_error_t execute_privilege_change(query_context& context, const privilege_change_set& set) {
    // This return comes before any request and does not end the transaction.
    if (!context.token.is_set() || !context.transaction || set.users == nullptr) return MVL_E_INTERNAL_LOCAL;
    // With no entries or no users the loops send nothing, and the transaction ends with this
    // success.
    mvl_error_t status = MVL_SUCCESS;
    for (const api::entry_key& entry : set.entries) {
        for (const std::string& user : *set.users) {
            status = change_one(*context.handle, *context.transaction, set, entry, user);
            if (is_error(status)) break;
        }
        // The break above leaves the loop over users alone, so the error is tested again to stop
        // the remaining entries.
        if (is_error(status)) break;
    }
    // Reached after success and failure alike, so the transaction does not stay open once changes
    // have been sent.
    return client::end_transaction(*context.transaction, status);
}

mvl_error_t run_grant(query_context& context, const ast::parsed_grant& statement) {
    return run_privilege_statement(context, statement, true);
}

mvl_error_t run_revoke(query_context& context, const ast::parsed_revoke& statement) {
    return run_privilege_statement(context, statement, false);
}

}  // namespace mvl::query
