#include "client/requests/table_schemas.h"

#include "client/api/translate_error.h"
#include "client/network/node_groups.h"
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
        if (!c.symbol_table.empty()) column.symbol_table.emplace(c.symbol_table);
        // A repeated name keeps the first column.
        info.columns.try_emplace(std::string(query::column_name(c.name)), std::move(column));
    }
    return info;
}

// One node's message: its replies, checked for alternative and count.
error_code exchange_group(api::handle& h, const chord::node_info& node, const node_group& group,
                          get_tables_info_policy& policy) {
    protocol::message reply;
    const protocol::message request(group.carrier_requests);
    network::sync_requester::result r = h.acquire_client(node, request, reply);
    if (r.error) return r.error;
    if (const auto* replies = std::get_if<std::vector<chord::chord_carrier_reply>>(&reply)) {
        if (replies->size() != group.carrier_requests.size()) {
            log::log(log::level::error, "got a reply count of {} and expected a count of {}", replies->size(),
                     group.carrier_requests.size());
            return chord::make_error(chord::chord_error::unexpected_reply);
        }
        return policy.on_reply(*replies);
    }
    log::log(log::level::error, "error did not get a batched carrier reply");
    if (const auto* one = std::get_if<chord::chord_carrier_reply>(&reply))
        if (one->result.error.failed()) return one->result.error;
    if (const auto* result = std::get_if<protocol::result>(&reply))
        if (result->error.failed()) return result->error;
    return chord::make_error(chord::chord_error::unexpected_reply);
}

// Fisher-Yates over the groups, from one draw of the handle's shuffle state.
void shuffle(std::vector<std::size_t>& order, std::uint64_t state) {
    for (std::size_t i = order.size(); i > 1; --i) {
        state = state * 214013u + 2531011u;
        std::swap(order[i - 1], order[(state >> 16) % i]);
    }
}

}  // namespace

mvl::uuid token_uuid(const transaction_token& token) noexcept {
    mvl::uuid u;
    for (int i = 0; i < 8; ++i) {
        u.first |= std::uint64_t{token.timestamp_16[i]} << (8 * i);
        u.second |= std::uint64_t{token.timestamp_16[8 + i]} << (8 * i);
    }
    u.id = token.timestamp_32;
    u.counter = static_cast<std::uint32_t>(token.counter);
    return u;
}

error_code get_tables_info_policy::on_reply(std::span<const chord::chord_carrier_reply> replies) {
    for (const chord::chord_carrier_reply& reply : replies) {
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
        std::lock_guard lock(mutex);
        results[reply.client_id] = std::move(info);
    }
    return {};
}

table_schemas fetch_table_schemas(api::handle& h, const transaction_token& token,
                                  std::span<const api::entry_key> tables) {
    table_schemas out;
    request_state state(token.copy(), {});
    state.kept_buffers.reserve(tables.size());
    const mvl::uuid uuid = token_uuid(token);
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const std::string_view name = with_nul(tables[i].alias);
        prepared_carrier_request prepared = prepare_carrier_request(
            build_one_blob_request(message_ids::table_information, payload_reads, as_bytes(name)),
            tables[i].id, i, &uuid, 0);
        if (prepared.error) {
            out.status = api::translate_error(prepared.error, MVL_ORIGIN_LOCAL_SYSTEM);
            return out;
        }
        state.kept_buffers.push_back(std::move(prepared.payload_buffer));
        if (const error_code ec =
                add_entry_to_node_group(state, tables[i].alias, prepared.request, tables.size())) {
            out.status = api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
            return out;
        }
    }
    get_tables_info_policy policy(tables.size());
    std::vector<std::size_t> order(state.groups.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (state.token.ring.arcs.size() > 1) shuffle(order, h.take_shuffle_state());
    for (const std::size_t g : order) {
        const node_group& group = state.groups[g];
        chord::node_info node;
        for (const chord::arc& a : state.token.ring.arcs)
            if (a.node.id == group.node_id) node = a.node;
        if (const error_code ec = exchange_group(h, node, group, policy)) {
            out.status = api::translate_error(ec, MVL_ORIGIN_REMOTE_SYSTEM);
            return out;
        }
    }
    out.tables = std::move(policy.results);
    return out;
}

}  // namespace mvl::client
