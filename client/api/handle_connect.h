// The work of mvl_connect, and the weighted choice among an id's replicas.
//
// - connect(): parses the URI into the handle's cluster endpoints (left empty when it does not
//   parse: 0xC2000018), then connects the handle to them; `failure`, when given, receives the
//   error of a failed ring traversal. Endpoints other than the handle's last ones start from an
//   empty ring view, empty pools and no symbol codes (another cluster); the same ones keep the
//   arcs known, which the traversal checks.
// - weighted_pick(): each member is chosen with a probability proportional to its weight; with a
//   total weight of 0 (no IPv4 reference) the first member. `draw(bound)` answers uniformly in
//   [0, bound).
#pragma once

#include <cstdint>
#include <vector>

#include "client/api/handle.h"

namespace mvl::api {

// At most this many replicas are considered, whatever the replication factor says.
inline constexpr std::uint32_t max_replicas = 5;

mvl_error_t connect(handle* h, const char* uri, boost::system::error_code* failure = nullptr);

struct weighted_node {
    chord::node_info node;
    std::uint32_t weight = 0;
};

template <typename Draw>
chord::node_info weighted_pick(const std::vector<weighted_node>& members, Draw&& draw) {
    std::uint64_t total = 0;
    for (const auto& m : members) total += m.weight;
    if (total == 0) return members.front().node;
    const std::uint64_t ticket = draw(static_cast<std::uint32_t>(total));
    std::uint64_t running = 0;
    for (const auto& m : members) {
        running += m.weight;
        if (running > ticket) return m.node;
    }
    return members.back().node;
}

}  // namespace mvl::api
