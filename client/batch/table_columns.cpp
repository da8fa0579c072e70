/*
 * Asks the nodes to describe a set of tables and collects the columns they report in a map keyed
 * by table name. A timestamp is acquired first, and the uuid of its token goes with every request;
 * the requests are then grouped by node and dispatched together, and the policy decodes the
 * replies. A request and its reply are tied only by the table's position in one ordered vector,
 * which must not change until the dispatch returns. The map is handed over only after the whole
 * dispatch succeeds.
 */
#include "client/batch/table_columns.h"

#include <mutex>

#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/network/node_groups.h"
#include "client/requests/grouped_requests.h"
#include "client/wire/carrier_requests.h"
#include "client/wire/name_bytes.h"
#include "client/wire/table_info_body.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
#include "runtime/names/entry_key.h"
#include "runtime/serialization/primitives.h"

namespace mvl::client {

using boost::system::error_code;

namespace {

constexpr std::uint8_t symbol_type = 5;

// Drops a single NUL at most, so a name ending in two keeps one; empty input stays empty.
std::string without_one_nul(std::string_view bytes) {
    if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    return std::string(bytes);
}

struct ts_get_columns_batch_policy {
    const std::vector<std::string>* names = nullptr;
    tsl::robin_map<std::string, std::vector<batch_column_info>> tables;
    std::mutex mutex;

    error_code decode_replies(const node_group&, std::span<const chord::chord_carrier_reply> replies) {
        for (const chord::chord_carrier_reply& reply : replies) {
            if (reply.result.error.failed()) return reply.result.error;
            serialization::input_stream in(reply.result.content_bytes());
            query::table_info_reply body;
            error_code ec;
            try {
                // The exception becomes an ordinary error code here, so such a body takes the same
                // logging and failure path as one that could not be read.
                ec = serialization::read_table_info_body(in, body);
            } catch (const query::legacy_symbol_column&) {
                ec = serialization::inconsistent_result();
            }
            if (ec) {
                log::log(log::level::error, "could not deserialize entry: {}", ec.message());
                return ec;  // 0xA3000031 once translated
            }
            // The id comes from the reply and is checked before it is used as an index: with 3
            // names, ids 0 to 2 pass and 3 fails.
            if (reply.client_id >= names->size())
                return kernel::make_error(kernel::kernel_error::internal_error);
            const std::string& table = (*names)[reply.client_id];
            std::vector<batch_column_info> columns;
            columns.reserve(body.columns.size());
            for (const query::wire_column& c : body.columns) {
                batch_column_info info;
                info.table_name = table;
                info.column_name = without_one_nul(c.name);
                info.shard_size_ms = body.shard_size;
                info.column_type = c.type;
                info.column_index = c.index;
                if (c.type == symbol_type) info.symbol_table = without_one_nul(c.symbol_table);
                columns.push_back(std::move(info));
            }
            // Each reply is decoded into local data first, so the lock covers just the insertion.
            const std::lock_guard lock(mutex);
            tables.try_emplace(table, std::move(columns));
        }
        return {};
    }
};

}  // namespace

table_columns_result fetch_table_columns(api::handle& h, const tsl::robin_set<std::string_view>& names) {
    table_columns_result out;
    // The id covers the name and its terminating NUL, so a two-letter name gives 3 bytes. An empty
    // set still gives one byte, the NUL.
    const std::string first = names.empty() ? std::string() : std::string(*names.begin());
    const chord::entry_id first_id = chord::make_id(first.c_str(), first.size() + 1);
    transaction_token token;
    // An error from the first attempt is dropped; the second, with its last argument false, then
    // decides, and anything but MVL_SUCCESS ends the fetch.
    if (MVL_FAILED(acquire_timestamp(token, h, first_id, false, true))) {
        if (const mvl_error_t s = acquire_timestamp(token, h, first_id, false, false); s != MVL_SUCCESS) {
            out.status = s;
            return out;
        }
    }
    // Copying the set fixes one order for the client ids and gives the policy strings to point at.
    std::vector<std::string> ordered(names.begin(), names.end());
    request_state state(token.copy(), {});
    state.kept_buffers.reserve(ordered.size());
    const mvl::uuid uuid = token_uuid(token);
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const api::entry_key key(ordered[i]);
        prepared_carrier_request prepared =
            prepare_carrier_request(build_one_blob_request(message_ids::table_information, payload_reads,
                                                           as_bytes(with_nul(key.alias))),
                                    key.id, i, &uuid, 0);
        if (prepared.error) {
            out.status = api::translate_error(prepared.error, MVL_ORIGIN_LOCAL_SYSTEM);
            return out;
        }
        // The state takes over the buffer, so the payload outlives this loop iteration.
        state.kept_buffers.push_back(std::move(prepared.payload_buffer));
        if (const error_code ec =
                add_entry_to_node_group(state, key.alias, prepared.request, ordered.size())) {
            out.status = api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
            return out;
        }
    }
    ts_get_columns_batch_policy policy;
    policy.names = &ordered;
    if (const error_code ec = dispatch_batch(h, state, policy)) {
        out.status = api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
        return out;
    }
    out.tables = std::move(policy.tables);
    return out;
}

}  // namespace mvl::client
