/*
 * Builds one payload per table of the statement, fans them out over the nodes and dispatches them
 * as a single batch whose error becomes the status. The table records must be in the context
 * beforehand. All payloads are built before the fan-out, in the order of `context.tables`, which
 * is how a payload's place identifies its table.
 */
#include "query/runner/table_statement_batch.h"

#include <fmt/format.h>

#include "client/api/translate_error.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/statement_batches.h"
#include "client/wire/statement_messages.h"
#include "query/runner/delete_statement.h"

namespace mvl::query {

namespace {

// Statement messages are transactional (0x30); the fan-out adds the node-addressed bit.
constexpr std::uint16_t statement_flags = 0x30;

}  // namespace

mvl_error_t run_table_statement_batch(query_context& context, std::uint16_t message_id, std::string_view verb,
                                      const std::vector<time::interval>& ranges,
                                      const table_reply_decoder& decode) {
    std::vector<client::built_payload> payloads;
    payloads.reserve(context.tables.size());
    // Remembers the first table whose payload carries an error. The loop goes on after it, so a
    // later table without a record still ends the call with MVL_E_ALIAS_NOT_FOUND.
    const std::string* refused = nullptr;
    for (const named_table& t : context.tables) {
        const table_info* info = find_table_info(context.table_infos, t.key.alias);
        if (info == nullptr) {
            context.messages.push_back(fmt::format("Missing information about table '{}'", t.key.alias));
            return MVL_E_ALIAS_NOT_FOUND;
        }
        payloads.push_back(build_statement_message(message_id, delete_rows_payload(*info, ranges)));
        if (payloads.back().error && refused == nullptr) refused = &t.key.alias;
    }
    // Without tables the handle is not touched; past this point `context.tables` has a first
    // element for the message below to name.
    if (payloads.empty()) return MVL_SUCCESS;
    api::handle& h = *context.handle;
    client::request_state state(context.token.copy(), {});
    std::uint64_t counter = 0;
    std::size_t nodes = 0;
    if (const mvl_error_t s = client::fan_out_per_table(h, state, payloads, counter, statement_flags, nodes);
        s != MVL_SUCCESS) {
        const std::string& named = refused != nullptr ? *refused : context.tables.begin()->key.alias;
        context.messages.push_back(fmt::format("Could not prepare batch to {} table '{}'.", verb, named));
        return s;
    }
    // `decode` is passed by reference, so the caller's function has to outlive the policy.
    client::per_table_batch_policy policy(payloads.size(), nodes, std::cref(decode));
    return api::translate_error(client::dispatch_batch(h, state, policy), MVL_ORIGIN_LOCAL_SYSTEM);
}

}  // namespace mvl::query
