#include "client/requests/shuffle_records.h"

namespace mvl::client {

void shuffle_targets(api::handle& h, std::vector<chord::node_info>& nodes) {
    if (nodes.size() < 2) return;
    const std::vector<chord::node_info> listed = nodes;
    h.update_shuffle_state([&](std::uint64_t state) {
        // Run again from the listed order when another thread advanced the state meanwhile.
        nodes = listed;
        shuffle_records(nodes.begin(), nodes.end(), state);
        return state;
    });
}

std::vector<chord::node_info> target_nodes(const std::vector<chord::arc>& arcs) {
    std::vector<chord::node_info> nodes;
    nodes.reserve(arcs.size());
    for (const chord::arc& a : arcs) nodes.push_back(a.node);
    return nodes;
}

}  // namespace mvl::client
