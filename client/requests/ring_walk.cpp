/*
 * Steps around a ring view from node to node by looking up owners of ids, and builds the node
 * groups of a request on top of that walk. group_ring_walk() passes walk_ring() a visitor that
 * inserts and fills a group; the visitor's status decides whether the walk goes on.
 */
#include "client/requests/ring_walk.h"

#include "runtime/log/log.h"
#include "runtime/platform/endpoint_text.h"

namespace mvl::client {

mvl_error_t walk_ring(const std::vector<chord::arc>& arcs,
                      const std::function<mvl_error_t(const chord::node_info&)>& visit) {
    if (arcs.empty()) {
        log::log(log::level::error, "could not determine any node in cluster, ring size: {}", arcs.size());
        return MVL_E_UNSTABLE_CLUSTER;
    }
    const chord::node_info first = arcs.front().node;
    chord::node_info current = first;
    chord::entry_id one{};
    one[0] = 1;
    // The body runs before the test, so a ring whose only node is its own follower is visited
    // once.
    do {
        if (const mvl_error_t s = visit(current); s != MVL_SUCCESS) return s;
        chord::entry_id above = current.id;
        chord::add_ids(above, one);
        const auto follower = chord::ring_state::find_node(arcs, above);
        if (follower == arcs.end()) {
            log::log(log::level::error, "could not determine the follower in cluster after the node {}",
                     sys::endpoint_text(current.address));
            return MVL_E_UNSTABLE_CLUSTER;
        }
        current = follower->node;
    } while (current.id != first.id);
    return MVL_SUCCESS;
}

mvl_error_t group_ring_walk(
    request_state& state,
    const std::function<void(const chord::node_info&, std::uint64_t, node_group&)>& fill) {
    const auto& arcs = state.token.ring.arcs;
    if (!arcs.empty()) node_groups::reserve(state.groups, arcs.size());
    std::uint64_t position = 0;
    return walk_ring(arcs, [&](const chord::node_info& node) -> mvl_error_t {
        auto [group, inserted] = node_groups::find_or_insert(state.groups, node.id);
        // A repeated id ends a walk that circles back to a node other than the first; groups
        // inserted until then stay in the state.
        if (!inserted) return MVL_E_INTERNAL_LOCAL;
        fill(node, position++, *group);
        return MVL_SUCCESS;
    });
}

}  // namespace mvl::client
