/*
 * Sorts carrier requests into one group per owning node and reduces a group's replies to one
 * error. The state's ring snapshot names the owner, a binary search finds or creates that owner's
 * group, and name and request are appended as a pair. Replies are matched to names by position, so
 * the two vectors must stay in step.
 */
#include "client/network/node_groups.h"

#include <algorithm>
#include <stdexcept>

#include "runtime/errors/layer_categories.h"

namespace mvl::client {

namespace node_groups {

std::pair<std::vector<node_group>::iterator, bool> find_or_insert(std::vector<node_group>& groups,
                                                                  const chord::entry_id& node_id) {
    auto it = std::lower_bound(
        groups.begin(), groups.end(), node_id,
        [](const node_group& g, const chord::entry_id& id) { return chord::id_less(g.node_id, id); });
    // The search stops at the first group not below node_id, so one equality test decides, and the
    // same iterator is where an insertion keeps the order.
    if (it != groups.end() && chord::id_equal(it->node_id, node_id)) return {it, false};
    node_group fresh;
    fresh.node_id = node_id;
    return {groups.insert(it, std::move(fresh)), true};
}

void reserve(std::vector<node_group>& groups, std::size_t n) {
    // Subtracting from the maximum avoids a sum that could wrap.
    if (n > groups.max_size() - groups.size()) throw std::length_error("node groups exceed the maximum size");
    groups.reserve(groups.size() + n);
}

}  // namespace node_groups

boost::system::error_code add_entry_to_node_group(request_state& state, std::string name,
                                                  const chord::chord_carrier_request& request,
                                                  std::size_t expected_count) {
    const auto& arcs = state.token.ring.arcs;
    if (arcs.empty() || !chord::ring_state::is_consistent(arcs))
        return chord::make_error(chord::chord_error::ring_unstable);
    const auto [found, owner] = chord::ring_state::owner_of(arcs, request.id);
    if (!found) return chord::make_error(chord::chord_error::ring_unstable);
    auto [group, inserted] = node_groups::find_or_insert(state.groups, owner.id);
    if (inserted) {
        // Only a hint: 4 entries over 3 arcs reserve 1 place, and the vectors still grow. The
        // check above rules out division by zero.
        const std::size_t room = expected_count / arcs.size();
        group->entry_names.reserve(room);
        group->carrier_requests.reserve(room);
    }
    group->entry_names.push_back(std::move(name));
    try {
        group->carrier_requests.push_back(request);
    } catch (...) {
        group->entry_names.pop_back();  // the two vectors keep one length
        throw;
    }
    return {};
}

boost::system::error_code only_check_error_batch_policy::decode_replies(
    const node_group& group, std::span<const chord::chord_carrier_reply> replies) {
    for (std::size_t i = 0; i < replies.size(); ++i) {
        add_reply_messages(sink, requested_name(group, i), replies[i]);
        if (replies[i].result.error.failed()) return replies[i].result.error;
    }
    return {};
}

}  // namespace mvl::client
