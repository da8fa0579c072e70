/*
 * Gives the nodes of a ring walk one shared payload and turns the outcome of the batch into a
 * status. The fan-out reads the ring stored in the request state, so a snapshot has to be placed
 * there first. Closing a batch acts on the handle's live ring instead, not on that snapshot.
 */
#include "client/requests/ring_fan_out.h"

#include "client/api/ring_traversal.h"
#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/requests/ring_walk.h"
#include "runtime/log/log.h"

namespace mvl::client {

// The state is changed only on success. An empty view of a handle that has endpoints also passes
// here, and fan_out_payload then refuses it.
mvl_error_t take_ring_snapshot(api::handle& h, request_state& state) {
    chord::ring_snapshot view = chord::refresh_and_copy(h.ring(), false);
    if (view.status != MVL_SUCCESS) return ring_view_status(h, view.status);
    if (view.arcs.empty() && h.cluster_endpoints().empty()) return MVL_E_NOT_CONNECTED;
    state.token.ring = std::move(view);
    return MVL_SUCCESS;
}

mvl_error_t fan_out_payload(request_state& state, const built_payload& payload, std::uint64_t& counter,
                            std::uint16_t flags) {
    if (state.token.ring.arcs.empty()) {
        log::log(log::level::error, "could not determine any node in cluster, ring size: {}", 0);
        return MVL_E_UNSTABLE_CLUSTER;
    }
    if (payload.error) return api::translate_error(payload.error, MVL_ORIGIN_LOCAL_SYSTEM);
    // Kept before the walk because the requests refer to the payload's bytes after the caller's
    // payload object may be gone.
    state.kept_buffers.push_back(payload.buffer);
    const mvl::uuid stamp = token_uuid(state.token);
    const auto options = static_cast<std::uint16_t>(flags | node_addressed_flag);
    // With the counter at 5, three nodes get ids 5, 6 and 7, and it is left at 8.
    return group_ring_walk(state, [&](const chord::node_info& node, std::uint64_t, node_group& group) {
        add_node_request(group, node, payload, counter++, stamp, options);
    });
}

void add_node_request(node_group& group, const chord::node_info& node, const built_payload& payload,
                      std::uint64_t client_id, const mvl::uuid& stamp, std::uint16_t options) {
    chord::chord_carrier_request request;
    request.id = node.id;
    request.client_id = client_id;
    request.uuid = stamp;
    request.options = options;
    request.flag = 1;
    request.payload_kind = payload.payload_kind;
    request.payload = payload.bytes;
    // The empty name keeps names and requests in step by index.
    group.entry_names.emplace_back();
    group.carrier_requests.push_back(request);
}

mvl_error_t finish_family_status(api::handle& h, const boost::system::error_code& ec) {
    if (!ec.failed()) return MVL_SUCCESS;
    const mvl_error_t status = api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    // Other failures leave the arcs alone.
    if (MVL_FAILED(status) && MVL_ORIGIN(status) == MVL_ORIGIN_CONNECTION) h.ring().clear_arcs();
    return status;
}

}  // namespace mvl::client
