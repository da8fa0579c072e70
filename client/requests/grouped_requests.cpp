/*
 * Finds, fills and inspects the per-node groups of a request state. Lookup is a binary search, so
 * the groups must stay sorted by node id in the order of id_less.
 */
#include "client/requests/grouped_requests.h"

namespace mvl::client {

node_group* find_group(request_state& state, const chord::entry_id& node_id) noexcept {
    auto it = std::lower_bound(
        state.groups.begin(), state.groups.end(), node_id,
        [](const node_group& g, const chord::entry_id& id) { return chord::id_less(g.node_id, id); });
    // The search stops at the first id not less than the one sought, which may belong to another
    // node.
    if (it == state.groups.end() || !chord::id_equal(it->node_id, node_id)) return nullptr;
    return &*it;
}

std::vector<std::shared_ptr<void>> keep_alive_of(const request_state& state) {
    // One holder that every node's query shares: a batch of a million operations keeps a million
    // buffers, listed once rather than once per node.
    if (state.kept_buffers.empty()) return {};
    std::shared_ptr<void> holder =
        std::make_shared<std::vector<std::shared_ptr<mvl::buffer>>>(state.kept_buffers);
    return {std::move(holder)};
}

bool groups_only_read(request_state& state, const std::vector<chord::node_info>& targets) {
    // Targets without a group are passed over, so no groups at all counts as reading.
    for (const chord::node_info& node : targets)
        if (const node_group* group = find_group(state, node.id);
            group != nullptr && !network::carrier_requests_only_read(group->carrier_requests))
            return false;
    return true;
}

boost::system::error_code group_entries_by_node(request_state& state) {
    const std::size_t count = state.carrier_requests.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Entries beyond the end of the names list get an empty name. An error stops the loop with
        // earlier entries already grouped.
        const std::string name = i < state.request_names.size() ? state.request_names[i] : std::string();
        if (auto ec = add_entry_to_node_group(state, name, state.carrier_requests[i], count)) return ec;
    }
    return {};
}

}  // namespace mvl::client
