/*
 * Fetches the column descriptions of the tables in the query context and stores them as the
 * context's table records. fetch_tables_info() runs two phases over one request_state:
 * lookup_table_entries() fills its node groups and kept buffers, then list_table_columns()
 * dispatches them, and each node's replies pass through read_tables_info_replies(). The client id
 * ties the phases together, since the map filled in the first is what turns a reply back into a
 * table in the second. Fetched records wait in the fetcher's results until the whole dispatch has
 * succeeded.
 */
#include "query/runner/tables_info_fetch.h"

#include <fmt/format.h>

#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/table_schemas.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"

namespace mvl::query {

using boost::system::error_code;

namespace {

// Two layers report a missing entry with codes of their own, and an error_code compares by
// category and value, so both have to be tested.
bool is_not_found(const error_code& e) noexcept {
    return e == persistence::make_error(persistence::persistence_error::not_found) ||
           e == kernel::make_error(kernel::kernel_error::entry_not_found);
}

}  // namespace

// The locks allow the replies of several nodes to be read at once: context_lock guards the
// messages and the table cache, results_lock the results map. No path holds both, so there is no
// lock order to keep.
error_code read_tables_info_replies(column_listing_context& listing,
                                    std::span<const chord::chord_carrier_reply> replies) {
    for (const chord::chord_carrier_reply& reply : replies) {
        const auto found = listing.client_ids->find(reply.client_id);
        if (found == listing.client_ids->end()) {
            const std::lock_guard lock(listing.context_lock);
            listing.context->messages.push_back(
                fmt::format("Could not match reply message id ({}) with a table.", reply.client_id));
            return kernel::make_error(kernel::kernel_error::internal_error);
        }
        const api::entry_key& table = found->second;
        if (reply.result.error.failed()) {
            const std::lock_guard lock(listing.context_lock);
            push_formatted_message(listing.context->messages,
                                   is_not_found(reply.result.error) ? "Could not find table '{}'."
                                                                    : "Could not list columns of table '{}'.",
                                   table);
            return reply.result.error;
        }
        serialization::input_stream in(reply.result.content_bytes());
        table_info_reply body;
        if (const error_code ec = serialization::read_table_info_body(in, body)) {
            log::log(log::level::error, "could not deserialize entry: {}", ec.message());
            return ec;
        }
        {
            const std::lock_guard lock(listing.results_lock);
            // to_table_info() is evaluated before try_emplace() touches the map, so if it throws,
            // no entry is left behind and the guard releases the lock. A name already present
            // keeps its first record.
            listing.results->try_emplace(table.alias, to_table_info(table, body));
        }
        if (client::table_cache* cache = listing.context->table_cache) {
            const std::lock_guard lock(listing.context_lock);
            client::cache_table_description(*cache, table.id, client::table_description::from_reply(body));
        }
    }
    return {};
}

none_info none_table_info(query_context& context, api::handle& h) {
    entries_result entries = entries_to_columns(context.messages, h, context.none_entries);
    if (entries.status != MVL_SUCCESS) return {{}, entries.status};
    none_info out{{api::entry_key(none_table_name).id, std::string(none_table_name),
                   describe_entry_columns(entries.rows.columns), 0},
                  MVL_SUCCESS};
    // The read time is copied, and the columns above are described, before the rows are moved
    // away.
    context.none_read_time = entries.rows.read_time;
    context.none_rows = std::move(entries.rows);
    return out;
}

mvl_error_t lookup_table_entries(tables_info_fetcher& fetcher, client::request_state& state) {
    query_context& context = *fetcher.context;
    const std::size_t count = context.tables.size();
    state.groups.reserve(count);
    state.kept_buffers.reserve(count);
    fetcher.client_ids.reserve(std::max(count, fetcher.client_ids.size()));
    const mvl::uuid uuid = client::token_uuid(state.token);
    // Ids count requested tables, not loop turns: for the tables "$none", "a" and "b", "a" gets 0
    // and "b" gets 1.
    std::uint64_t client_id = 0;
    for (const named_table& table : context.tables) {
        if (table.key.alias == none_table_name) {
            // The pseudo-table of FIND's non-table entries is built locally, not asked for.
            auto none = none_table_info(context, *fetcher.handle);
            if (none.status != MVL_SUCCESS) return none.status;
            insert_table_info(context.table_infos, std::move(none.info));
            continue;
        }
        client::prepared_carrier_request prepared =
            client::make_table_info_request(table.key, client_id, uuid);
        if (prepared.error) return api::translate_error(prepared.error, MVL_ORIGIN_LOCAL_SYSTEM);
        // The prepared request is local to this turn of the loop, so its payload buffer moves into
        // the state, which lasts through the dispatch.
        state.kept_buffers.push_back(std::move(prepared.payload_buffer));
        if (const error_code ec =
                client::add_entry_to_node_group(state, table.key.alias, prepared.request, count))
            return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
        fetcher.client_ids.try_emplace(client_id, table.key);
        ++client_id;
    }
    return MVL_SUCCESS;
}

mvl_error_t list_table_columns(tables_info_fetcher& fetcher, client::request_state& state) {
    // The policy holds a plain pointer to this local, so the listing has to outlive the dispatch.
    column_listing_context listing{&fetcher.client_ids, &fetcher.results, {}, fetcher.context, {}};
    get_columns_batch_policy policy{&listing};
    const error_code ec = client::dispatch_batch(*fetcher.handle, state, policy);
    if (!ec) return MVL_SUCCESS;
    const std::lock_guard lock(listing.context_lock);
    fetcher.context->messages.emplace_back("Could not list table columns.");
    return api::translate_error(ec, MVL_ORIGIN_REMOTE_SYSTEM);
}

mvl_error_t fetch_tables_info(tables_info_fetcher& fetcher) {
    query_context& context = *fetcher.context;
    client::request_state state(context.token.copy(), {});
    if (const mvl_error_t s = lookup_table_entries(fetcher, state); is_error(s)) return s;
    if (const mvl_error_t s = list_table_columns(fetcher, state); is_error(s)) return s;
    std::vector<table_info> fetched;
    fetched.reserve(fetcher.results.size());
    // Moving the records leaves emptied values under the names in the results, so a fetcher serves
    // one fetch.
    for (auto& [name, record] : fetcher.results) fetched.push_back(std::move(record));
    insert_table_infos(context.table_infos, std::move(fetched));
    return MVL_SUCCESS;
}

}  // namespace mvl::query
