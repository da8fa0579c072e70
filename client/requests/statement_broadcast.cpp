/*
 * Builds the statement message once, then walks the token's ring snapshot and appends one carrier
 * request per node to the caller's state.
 */
#include "client/requests/statement_broadcast.h"

#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/requests/ring_walk.h"
#include "client/wire/carrier_payload.h"

namespace mvl::query {

mvl_error_t broadcast_statement_request(client::request_state& state, std::uint16_t id,
                                        const statement_payload& payload) {
    client::built_payload message = build_statement_message(id, payload);
    if (message.error) return api::translate_error(message.error, MVL_ORIGIN_LOCAL_SYSTEM);
    // The state keeps the shared buffer alive after the local message is gone, since the requests
    // refer to this one message.
    state.kept_buffers.push_back(message.buffer);
    const mvl::uuid stamp = client::token_uuid(state.token);
    return client::walk_ring(state.token.ring.arcs, [&](const chord::node_info& node) -> mvl_error_t {
        // The name goes in first so that size() - 1 is its own index: with three names already
        // there, this node gets client id 3.
        state.request_names.emplace_back();
        state.carrier_requests.push_back(client::prepare_carrier_request(message, node.id,
                                                                         state.request_names.size() - 1,
                                                                         &stamp, statement_request_option)
                                             .request);
        return MVL_SUCCESS;
    });
}

}  // namespace mvl::query
