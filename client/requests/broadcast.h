// Requests about the cluster itself, sent to every node of the ring: the user configuration
// reload behind RELOAD USER CONFIG.
//
// - Nodes are asked in ring order with client ids 1, 2, ...; every node's reply must be one
//   carrier reply echoing its client id (another id is protocol error 3) whose result succeeded
//   without content (content is network error 4, 0xA3000031).
// - All nodes are sent to before any is waited for; each wait is bounded by the handle's
//   timeout. A node that cannot be sent to stops the broadcast: the nodes already started are
//   aborted and awaited, the later ones get nothing. The first failure in sending order is the
//   result; the others are logged.
// Calling thread; the replies are checked on the handle's event loop.
#pragma once

#include <span>

#include "client/api/handle.h"
#include "client/network/node_groups.h"
#include "client/wire/user_config_request.h"

namespace mvl::client {

// The per-node treatment of a broadcast reply, over the node's one request and one reply.
struct node_treat_reply {
    // Its replies' client ids are checked by the policy itself, with the statuses its Part gives.
    static constexpr bool checks_own_client_ids = true;
    boost::system::error_code decode_replies(const node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
};

mvl_error_t reload_user_config(api::handle& h);
mvl_error_t reload_user_config_from_text(api::handle& h, const std::string& text);
mvl_error_t broadcast_request(api::handle& h, const protocol::control::user_config& config,
                              const shared_buffer& extra, std::int64_t timeout_ms);

}  // namespace mvl::client
