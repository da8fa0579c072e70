// Ring-wide affix counts: how many entries of the whole cluster match each affix (tag names and
// prefixes in mode 1, suffixes in mode 2). Every node of the ring is asked once, one count
// request (message 15) per affix in one message, addressed to the node with the affix's index as
// client id and option 8; the nodes' counts add up per affix (unsigned, wrapping).
//
// - The walk runs over a copy of the handle's ring view as it stands (no refresh): an empty view,
//   or a node without a follower, gives 0xD2000012 before anything is sent; a walk meeting a node
//   twice 0xE3000002; an invalid handle 0xC200001C.
// - One node: one blocking exchange; more: shuffled and sent together, every node waited for.
// - A failed exchange gives its status (local origin); a connection-class one also empties the
//   handle's ring view, so that the next request walks the ring again. A reply whose client id is
//   not an affix index fails its node with kernel error 6.
// Calling thread; the replies are added up under the counting policy's lock.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "client/network/node_groups.h"

namespace mvl::api {
class handle;
}

namespace mvl::client {

enum class affix_mode : std::uint8_t { prefix = 1, suffix = 2 };

struct affix_counts {
    mvl_error_t status = MVL_SUCCESS;
    std::vector<std::uint64_t> counts;  // one per affix, in the caller's order, when status is 0
};

affix_counts multi_node_request(api::handle* h, affix_mode mode, std::span<const std::string_view> affixes,
                                std::uint64_t bound, bool first, bool second);

// The handle's ring view as it stands, copied under its shared lock.
transaction_token ring_view_token(api::handle& h);

}  // namespace mvl::client
