/*
 * Asks the nodes how a list of tables is stored and returns the descriptions in list order. The
 * position in the list ties the steps together: fetch_table_schemas sends it as the client id of
 * each request, and the policy uses the id in a reply to pick the result slot. Requests are all
 * built and grouped before dispatch_batch is reached, so a failure while building returns first.
 * The result vector has its full size from the start, so replies can fill it in whatever order
 * they arrive.
 */
#include "client/requests/table_schemas.h"

#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/network/node_groups.h"
#include "client/requests/grouped_requests.h"
#include "client/wire/carrier_requests.h"
#include "client/wire/name_bytes.h"
#include "client/wire/table_info_body.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"

namespace mvl::client {

using boost::system::error_code;

namespace {

table_info to_table_info(const query::table_info_reply& reply) {
    table_info info;
    info.shard_size = reply.shard_size;
    info.columns.reserve(reply.columns.size());
    for (const query::wire_column& c : reply.columns) {
        column_info column{c.type, static_cast<std::uint64_t>(c.index), std::nullopt};
        // An empty name on the wire stays nullopt, so callers need to test only the optional.
        if (!c.symbol_table.empty()) column.symbol_table.emplace(c.symbol_table);
        // A repeated name keeps the first column.
        info.columns.try_emplace(std::string(query::column_name(c.name)), std::move(column));
    }
    return info;
}

}  // namespace

error_code get_tables_info_policy::on_reply(std::span<const chord::chord_carrier_reply> replies) {
    for (const chord::chord_carrier_reply& reply : replies) {
        // The id indexes results below, so it is checked first: the upper 32 bits must be zero and
        // the lower 32 below count. With count 3, ids 0 to 2 pass, while 3 and 2^32 + 1 are
        // rejected.
        if ((reply.client_id >> 32) != 0 || (reply.client_id & 0xFFFFFFFFu) >= count) {
            log::log(log::level::error, "got wrong internal client ID ({}, max = {})", reply.client_id,
                     count - 1);
            return kernel::make_error(kernel::kernel_error::internal_error);
        }
        if (reply.result.error.failed()) return reply.result.error;
        serialization::input_stream in(reply.result.content_bytes());
        query::table_info_reply body;
        if (const error_code ec = serialization::read_table_info_body(in, body)) {
            log::log(log::level::error, "could not deserialize entry: {}", ec.message());
            return ec;
        }
        table_info info = to_table_info(body);
        // Decoding is finished by now, so the mutex covers only the store into the slot.
        std::lock_guard lock(mutex);
        results[reply.client_id] = std::move(info);
    }
    return {};
}

prepared_carrier_request make_table_info_request(const api::entry_key& table, std::uint64_t client_id,
                                                 const mvl::uuid& uuid) {
    const std::string_view name = with_nul(table.alias);
    return prepare_carrier_request(
        build_one_blob_request(message_ids::table_information, payload_reads, as_bytes(name)), table.id,
        client_id, &uuid, 0);
}

table_schemas fetch_table_schemas(api::handle& h, const transaction_token& token,
                                  std::span<const api::entry_key> tables) {
    table_schemas out;
    request_state state(token.copy(), {});
    state.kept_buffers.reserve(tables.size());
    const mvl::uuid uuid = token_uuid(token);
    for (std::size_t i = 0; i < tables.size(); ++i) {
        prepared_carrier_request prepared = make_table_info_request(tables[i], i, uuid);
        if (prepared.error) {
            out.status = api::translate_error(prepared.error, MVL_ORIGIN_LOCAL_SYSTEM);
            return out;
        }
        // The state takes over the buffer, which keeps it alive past this iteration.
        state.kept_buffers.push_back(std::move(prepared.payload_buffer));
        if (const error_code ec =
                add_entry_to_node_group(state, tables[i].alias, prepared.request, tables.size())) {
            out.status = api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
            return out;
        }
    }
    get_tables_info_policy policy(tables.size());
    if (const error_code ec = dispatch_batch(h, state, policy)) {
        out.status = api::translate_error(ec, MVL_ORIGIN_REMOTE_SYSTEM);
        return out;
    }
    // No lock is taken here, so this relies on dispatch_batch being done with the policy when it
    // returns.
    out.tables = std::move(policy.results);
    return out;
}

}  // namespace mvl::client
