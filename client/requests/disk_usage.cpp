/*
 * Asks the nodes of the ring for their byte counts and sums the answers. disk_usage() builds one
 * payload, has group_ring_walk() wrap it for each visited node, and dispatches the groups with a
 * policy whose decode_replies() adds to a shared atomic. The sum is copied into the outcome only
 * after the whole batch has succeeded.
 */
#include "client/requests/disk_usage.h"

#include "client/api/handle.h"
#include "client/api/translate_error.h"
#include "client/requests/affix_counts.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/ring_walk.h"
#include "client/wire/carrier_requests.h"

namespace mvl::client {

using boost::system::error_code;

namespace {
constexpr std::uint16_t node_request_option = 8;
}

built_payload build_disk_usage_request(std::string_view alias) {
    using namespace serialization;
    return build_payload<static_output_buffers<4>>(
        {message_ids::cluster_alias_request, 0}, payload_reads_entry, 13, 4, [&](auto& out, auto& cur) {
            // The non-empty branch sends one byte more than the view holds, so the alias must be
            // followed by its NUL in memory: "cpu" goes out as 4 bytes. An empty alias is sent
            // without a NUL.
            if (alias.empty())
                write_blob(out, cur, alias.data(), 0);
            else
                write_blob(out, cur, alias.data(), alias.size() + 1);
        });
}

error_code ts_disk_usage_policy::decode_replies(const node_group& group,
                                                std::span<const chord::chord_carrier_reply> replies) {
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const auto& reply = replies[i];
        add_reply_messages(sink, requested_name(group, i), reply);
        // Counts added before a failure stay in total; they are not seen, as disk_usage() reads it
        // only when the dispatch succeeded.
        if (reply.result.error.failed()) return reply.result.error;
        serialization::input_stream in(reply.result.content_bytes());
        std::uint8_t unused = 0;
        std::uint64_t bytes = 0;
        if (error_code ec = serialization::read_u8(in, unused)) return ec;
        if (error_code ec = serialization::read_varint64(in, bytes)) return ec;
        // Relaxed order is enough because the addition publishes no other data, only the sum
        // itself.
        total.fetch_add(bytes, std::memory_order_relaxed);
    }
    return {};
}

disk_usage_outcome disk_usage(api::handle* h, std::string_view alias) {
    disk_usage_outcome out;
    if (!api::is_valid_handle(h)) {
        out.status = MVL_E_INVALID_HANDLE;
        return out;
    }
    request_state state(ring_view_token(*h), {});
    built_payload payload = build_disk_usage_request(alias);
    if (payload.error) {
        out.status = api::translate_error(payload.error, MVL_ORIGIN_LOCAL_SYSTEM);
        return out;
    }
    // The one payload serves the requests of all nodes, so the state holds its buffer for as long
    // as the requests are in use.
    state.kept_buffers.push_back(payload.buffer);
    out.status =
        group_ring_walk(state, [&](const chord::node_info& node, std::uint64_t position, node_group& group) {
            group.entry_names.emplace_back(alias);
            group.carrier_requests.push_back(
                prepare_carrier_request(payload, node.id, position, nullptr, node_request_option).request);
        });
    if (out.status != MVL_SUCCESS) return out;
    ts_disk_usage_policy policy;
    policy.sink = &h->messages();
    out.status = api::translate_error(dispatch_batch(*h, state, policy), MVL_ORIGIN_LOCAL_SYSTEM);
    if (out.status == MVL_SUCCESS) out.bytes = policy.total.load();
    return out;
}

}  // namespace mvl::client
