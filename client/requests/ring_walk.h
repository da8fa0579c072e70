// The walk over every node of a ring view, once: from the first node, each node's follower is the
// owner of the id one above the node's own, until the walk returns to the first node.
//
// group_ring_walk() inserts one node group per node met and lets `fill(node, position, group)`
// add that node's requests (position counts from 0). A node met twice before the walk returns to
// the start gives 0xE3000002; a node without a follower 0xD2000012 (both logged at error level).
// walk_ring() is the walk itself over a list of arcs: `visit(node)` for each node met, in walk
// order, until the walk is back at the first node or `visit` answers a status other than 0, which
// ends the walk with that status.
// Calling thread only; the view is the caller's private copy.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "client/api.h"
#include "client/network/node_groups.h"

namespace mvl::client {

mvl_error_t walk_ring(const std::vector<chord::arc>& arcs,
                      const std::function<mvl_error_t(const chord::node_info&)>& visit);

mvl_error_t group_ring_walk(
    request_state& state,
    const std::function<void(const chord::node_info&, std::uint64_t, node_group&)>& fill);

}  // namespace mvl::client
