/*
 * Sends one aggregation request for a table to the nodes and turns their carrier replies into
 * groups, in one of two ways chosen by which pointer of the batch policy is set. With `out`, the
 * reply step decodes and merges as replies come in, and symbols are resolved once on the merged
 * result. With `received`, the reply step only copies bytes; decoding, symbols and the consumer
 * follow on the calling thread, node by node. Both ways share the send step and the logging
 * decoder, and the policy's mutex guards whichever target is set.
 */
#include "client/requests/table_aggregation.h"

#include "client/requests/grouped_requests.h"
#include "client/requests/grouped_symbols.h"
#include "client/requests/ring_fan_out.h"
#include "runtime/log/log.h"

namespace mvl::client {

namespace {

boost::system::error_code decode_node_results(std::span<const std::uint8_t> bytes,
                                              table_aggregation_results& node) {
    serialization::input_stream in(bytes);
    const boost::system::error_code ec = read_table_aggregation_results(in, node);
    if (ec) log::log(log::level::error, "could not deserialize entry: {}", ec.message());
    return ec;
}

mvl_error_t send_table_aggregate(api::handle& h, const transaction_token& token, const api::entry_key& table,
                                 const std::int64_t* shard_size_ms, const table_aggregation_request& request,
                                 std::uint16_t message_id, ts_table_aggregate_batch_policy& policy) {
    std::string_view name = table.alias;
    // At most one trailing zero is dropped, so the aliases "t\0" and "t" both go out as "t"; an
    // empty alias is left alone because back() needs a character.
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    request_state state(token.copy(), {});
    std::uint64_t counter = 0;
    // The builder dereferences `shard_size_ms` and reads `name`, a view into the caller's alias,
    // so the pointer must not be null and the key must outlive the call.
    const mvl_error_t status = send_to_all_nodes(
        h, state, [&] { return build_table_aggregate_request(message_id, name, *shard_size_ms, request); },
        counter, 0);
    if (status != MVL_SUCCESS) return status;
    return finish_family_status(h, dispatch_batch(h, state, policy));
}

}  // namespace

boost::system::error_code ts_table_aggregate_batch_policy::decode_replies(
    const node_group&, std::span<const chord::chord_carrier_reply> replies) {
    return table_aggregate_reply(*this, replies);
}

boost::system::error_code table_aggregate_reply(ts_table_aggregate_batch_policy& policy,
                                                std::span<const chord::chord_carrier_reply> replies) {
    for (const chord::chord_carrier_reply& reply : replies) {
        // Replies handled earlier in the same span stay merged or kept when a later one fails;
        // nothing is rolled back.
        if (reply.result.error.failed()) return reply.result.error;
        const std::span<const std::uint8_t> bytes = reply.result.content_bytes();
        if (policy.received != nullptr) {
            std::lock_guard lock(policy.mutex);
            // `bytes` only views the reply, so it is copied to outlast this step. Appending may
            // reallocate the shared vector, hence the lock.
            policy.received->emplace_back(bytes.begin(), bytes.end());
            continue;
        }
        // Decoding into a local keeps a half-read reply out of the shared result and keeps the
        // lock short.
        table_aggregation_results node;
        if (auto ec = decode_node_results(bytes, node)) return ec;
        std::lock_guard lock(policy.mutex);
        merge_table_aggregation_results(*policy.out, std::move(node));
    }
    return {};
}

mvl_error_t ts_table_aggregate(api::handle& h, const transaction_token& token, table_cache& tables,
                               const api::entry_key& table, const std::int64_t* shard_size_ms,
                               const table_aggregation_request& request, table_aggregation_results& out,
                               std::uint16_t message_id) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    // Entries already in `out` are kept and merged into; the reserve only spares reallocations.
    out.entries.reserve(out.entries.size() + request.size());
    ts_table_aggregate_batch_policy policy;
    policy.out = &out;
    const mvl_error_t status =
        send_table_aggregate(h, token, table, shard_size_ms, request, message_id, policy);
    if (MVL_FAILED(status)) return status;
    return resolve_grouped_symbols(h, tables, table, out);
}

mvl_error_t ts_table_aggregate_each(api::handle& h, const transaction_token& token, table_cache& tables,
                                    const api::entry_key& table, const std::int64_t* shard_size_ms,
                                    const table_aggregation_request& request,
                                    const node_results_consumer& each, std::uint16_t message_id) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    std::vector<std::vector<std::uint8_t>> received;
    ts_table_aggregate_batch_policy policy;
    policy.received = &received;
    if (const mvl_error_t status =
            send_table_aggregate(h, token, table, shard_size_ms, request, message_id, policy);
        MVL_FAILED(status))
        return status;
    // Loaded once, after the replies are in, and reused for each node's symbols instead of being
    // looked up per reply.
    table_description description;
    if (const mvl_error_t s = get_table_description(description, h, tables, table); s != MVL_SUCCESS)
        return s;
    // The reference is non-const so that each buffer can be swapped with an empty vector, which
    // gives its memory back; clear() would keep the capacity.
    for (std::vector<std::uint8_t>& bytes : received) {
        table_aggregation_results node;
        if (const auto ec = decode_node_results(bytes, node)) return finish_family_status(h, ec);
        // The bytes go as soon as their groups are decoded.
        std::vector<std::uint8_t>().swap(bytes);
        // Symbols come before the consumer, so `each` receives groups that are already resolved.
        if (const mvl_error_t s = resolve_grouped_symbols(h, description, node); MVL_FAILED(s)) return s;
        if (const mvl_error_t s = each(node); MVL_FAILED(s)) return s;
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::client
