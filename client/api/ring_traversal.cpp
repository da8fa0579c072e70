/*
 * Finds the node that owns an id and rebuilds the client's view of the ring, with the shared
 * ring_state carrying results from step to step. A lookup answers from the arcs held or asks the
 * endpoints, and writes what it learns back into both. The traversal chains forced lookups from
 * node to node; the refresh runs it inside the snapshot call and checks the arcs it gathered.
 */
#include "client/api/ring_traversal.h"

#include <map>

#include "client/api/translate_error.h"
#include "client/network/sync_requester.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"

namespace mvl::chord {

namespace {

// What a reply other than an arc says: a node's own failure, or an unexpected answer.
boost::system::error_code non_arc_error(const protocol::message& reply) {
    // A result without an error falls through to unexpected_reply, so a success that carries no
    // arc still counts as a failure.
    if (const auto* r = std::get_if<protocol::result>(&reply); r != nullptr && r->error) return r->error;
    if (const auto* c = std::get_if<chord_carrier_reply>(&reply); c != nullptr && c->result.error)
        return c->result.error;
    return make_error(chord_error::unexpected_reply);
}

struct id_order {
    bool operator()(const entry_id& a, const entry_id& b) const noexcept { return id_less(a, b); }
};

}  // namespace

lookup_result lookup(ring_state& ring, const entry_id& id, std::uint32_t mode, bool force, node_info found) {
    if (!force) {
        if ((mode & 1u) != 0) {
            if (auto first = ring_state::first_arc_node(ring.arcs())) return {*first, {}};
        } else if (auto it = ring_state::find_node(ring.arcs(), id); it != ring.arcs().end()) {
            return {it->node, {}};
        }
    }
    lookup_result out{found, {}};
    if (ring.requester == nullptr) return out;
    for (const endpoint& target : ring.endpoints()) {
        protocol::message reply;
        const auto r = ring.requester->request(target, "find successor",
                                               protocol::message(chord_request_get_successor_of{id}), reply);
        // Only a failed request moves on to the next endpoint; when they all fail, the last error
        // is the one returned.
        if (r.error) {
            out.error = r.error;
            continue;
        }
        const auto* a = std::get_if<arc>(&reply);
        if (a == nullptr) return {found, non_arc_error(reply)};
        if (!contains(*a, id)) return {found, make_error(chord_error::ring_unstable)};
        const arc received = *a;
        ring.insert_arc(received);
        // The loop is walking this same collection, so the function returns straight after
        // changing it.
        ring.endpoints().insert(received.node.address);
        return {received.node, {}};
    }
    return out;
}

mvl_error_t traverse(ring_state& ring, boost::system::error_code* failure) {
    std::map<entry_id, endpoint, id_order> visited;
    node_info current;
    for (;;) {
        // With the limit at 1024, 1025 entries still pass; the 1025th distinct node makes 1026 and
        // stops the walk.
        visited.emplace(current.id, current.address);
        // The unset start counts as one entry of the map.
        if (visited.size() > max_ring_nodes + 1) {
            log::log(log::level::error, "could not traverse the cluster ring: more than {} nodes",
                     max_ring_nodes);
            ring.arcs().clear();
            return MVL_E_UNSTABLE_CLUSTER;
        }
        // Asking for the node's own id could name the same node again and end the walk early.
        entry_id target = current.id;
        entry_id one{};
        one[0] = 1;
        add_ids(target, one);
        // Forced, because an answer from the view would only retrace arcs already held.
        const lookup_result found = lookup(ring, target, 0, true);
        const mvl_error_t status = api::translate_error(found.error, MVL_ORIGIN_LOCAL_SYSTEM);
        if (status != MVL_SUCCESS && MVL_FAILED(status)) {
            if (failure != nullptr) *failure = found.error;
            return status;
        }
        current = found.node;
        // Meeting a node other than the first again also ends here: A, B, C, B is a success, which
        // is why refresh_and_copy() checks the chain afterwards.
        if (visited.contains(current.id)) return MVL_SUCCESS;
    }
}

ring_snapshot refresh_and_copy(ring_state& ring, bool force) {
    return ring.snapshot(force, [](ring_state& r) -> mvl_error_t {
        const mvl_error_t status = traverse(r);
        if (status == MVL_SUCCESS && !ring_state::is_consistent(r.arcs())) {
            r.arcs().clear();
            log::log(log::level::error, "could not traverse the cluster ring");
            return MVL_E_UNSTABLE_CLUSTER;
        }
        return status;
    });
}

}  // namespace mvl::chord
