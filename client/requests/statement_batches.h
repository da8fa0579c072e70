// Statement request batches on the ring-wide fan-out: the requests of a statement over several
// tables (ANALYZE, TRIM) and the delete-from-table batch.
//
// - fan_out_per_table(): one ring snapshot and one walk; each node gets one request per table,
//   numbered from the statement's `counter` so that request id = table index x nodes + the
//   node's position in the walk (with the counter at 0). `nodes` is set to the number of target
//   nodes. A payload's error is its local status, before the walk; the walk's failures are its
//   own.
// - reply_table_index(): the table a reply answers, id / nodes. An id not below tables x nodes
//   logs "got wrong internal client ID ({}, max = {})", a table index not below the table count
//   "got wrong internal table ID ({}, max = {})" (the value and the largest valid one), both at
//   error level; either is kernel error 7 for that node.
// - per_table_batch_policy: per carrier reply, the table check, then the reply's own error, then
//   `decode(table, request id, content)` under the policy's mutex; a decoding error is logged as
//   "could not deserialize entry: {}" and ends that node's decoding.
// - erase_table_ranges(): a table missing from the statement's information adds "Missing
//   information about table '{}'" and is 0xB1000008, nothing sent; a builder error is its local
//   status; a fan-out failure adds "Could not prepare batch to delete from table '{}'."; the
//   batch runs with the caller's policy, its error translated with the local origin, and a
//   failure adds "Could not delete from table '{}'.".
// Calling thread; decoders run on the event loop (the calling thread for a ring of one node).
#pragma once

#include <fmt/format.h>

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/api/translate_error.h"
#include "client/network/node_groups.h"
#include "client/network/transaction_token.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/ring_fan_out.h"
#include "client/requests/table_cache.h"
#include "runtime/log/log.h"

namespace mvl::client {

// `payloads` holds one built request per table, in table order.
mvl_error_t fan_out_per_table(api::handle& h, request_state& state, std::span<const built_payload> payloads,
                              std::uint64_t& counter, std::uint16_t flags, std::size_t& nodes);

boost::system::error_code reply_table_index(std::uint64_t request_id, std::size_t tables, std::size_t nodes,
                                            std::size_t& table);

// Decode: error_code(std::size_t table, std::uint64_t request_id, std::span<const std::uint8_t>).
template <class Decode>
struct per_table_batch_policy {
    // Its replies' client ids are checked by the policy itself, with the statuses its Part gives.
    static constexpr bool checks_own_client_ids = true;
    std::size_t tables = 0;
    std::size_t nodes = 0;
    Decode decode;
    std::mutex mutex;

    per_table_batch_policy(std::size_t tables_, std::size_t nodes_, Decode decode_)
        : tables(tables_), nodes(nodes_), decode(std::move(decode_)) {}

    boost::system::error_code decode_replies(const node_group&,
                                             std::span<const chord::chord_carrier_reply> replies) {
        for (const chord::chord_carrier_reply& reply : replies) {
            std::size_t table = 0;
            if (auto ec = reply_table_index(reply.client_id, tables, nodes, table)) return ec;
            if (reply.result.error.failed()) return reply.result.error;
            std::lock_guard lock(mutex);
            if (auto ec = decode(table, reply.client_id, reply.result.content_bytes())) {
                log::log(log::level::error, "could not deserialize entry: {}", ec.message());
                return ec;
            }
        }
        return {};
    }
};

// Build: built_payload(const table_description&).
template <class Build, class Policy>
mvl_error_t erase_table_ranges(api::handle& h, std::vector<std::string>& messages,
                               const transaction_token& token, std::string_view table,
                               const table_description* information, Build&& build, Policy& policy) {
    if (information == nullptr) {
        messages.push_back(fmt::format("Missing information about table '{}'", table));
        return MVL_E_ALIAS_NOT_FOUND;
    }
    const built_payload payload = build(*information);
    if (payload.error) return api::translate_error(payload.error, MVL_ORIGIN_LOCAL_SYSTEM);
    request_state state(token.copy(), {});
    std::uint64_t counter = 0;
    if (const mvl_error_t s = send_to_all_nodes(
            h, state, [&] { return payload; }, counter, 0);
        s != MVL_SUCCESS) {
        messages.push_back(fmt::format("Could not prepare batch to delete from table '{}'.", table));
        return s;
    }
    const mvl_error_t status =
        api::translate_error(dispatch_batch(h, state, policy), MVL_ORIGIN_LOCAL_SYSTEM);
    if (status != MVL_SUCCESS) messages.push_back(fmt::format("Could not delete from table '{}'.", table));
    return status;
}

}  // namespace mvl::client
