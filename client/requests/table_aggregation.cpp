#include "client/requests/table_aggregation.h"

#include "client/requests/grouped_requests.h"
#include "client/requests/grouped_symbols.h"
#include "client/requests/ring_fan_out.h"
#include "runtime/log/log.h"

namespace mvl::client {

boost::system::error_code ts_table_aggregate_batch_policy::decode_replies(
    const node_group&, std::span<const chord::chord_carrier_reply> replies) {
    return table_aggregate_reply(*this, replies);
}

boost::system::error_code table_aggregate_reply(ts_table_aggregate_batch_policy& policy,
                                                std::span<const chord::chord_carrier_reply> replies) {
    for (const chord::chord_carrier_reply& reply : replies) {
        if (reply.result.error.failed()) return reply.result.error;
        serialization::input_stream in(reply.result.content_bytes());
        table_aggregation_results node;
        if (auto ec = read_table_aggregation_results(in, node)) {
            log::log(log::level::error, "could not deserialize entry: {}", ec.message());
            return ec;
        }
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
    out.entries.reserve(out.entries.size() + request.size());
    std::string_view name = table.alias;
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    request_state state(token.copy(), {});
    std::uint64_t counter = 0;
    mvl_error_t status = send_to_all_nodes(
        h, state, [&] { return build_table_aggregate_request(message_id, name, *shard_size_ms, request); },
        counter, 0);
    if (status == MVL_SUCCESS) {
        ts_table_aggregate_batch_policy policy;
        policy.out = &out;
        status = finish_family_status(h, dispatch_batch(h, state, policy));
    }
    if (MVL_FAILED(status)) return status;
    return resolve_grouped_symbols(h, tables, table, out);
}

}  // namespace mvl::client
