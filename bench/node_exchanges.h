// The exchanges one run of a statement made with each stand-in node, read from the nodes' request
// logs: per node, in the order the node read them, each request frame's size and the size of the
// reply the node wrote for it on the same connection. A frame the node could not decode makes no
// exchange (it is answered by nothing), as request_log::round_trips() counts.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <vector>

#include "tests/cluster/cluster.h"

namespace mvl::bench {

struct exchange {
    std::size_t request_bytes = 0;
    std::size_t reply_bytes = 0;
};

// One node's exchanges, in the order it read the requests.
using node_exchanges = std::vector<exchange>;

inline node_exchanges exchanges_in_log(const testing::request_log& log) {
    node_exchanges out;
    // Per connection, the exchanges still waiting for their reply: a node answers each
    // connection's frames in order.
    std::map<std::size_t, std::deque<std::size_t>> waiting;
    for (const testing::log_entry& e : log.entries()) {
        if (e.dir == testing::direction::in) {
            if (e.alternative() < 0) continue;
            waiting[e.connection].push_back(out.size());
            out.push_back({e.frame_size, 0});
            continue;
        }
        auto found = waiting.find(e.connection);
        if (found == waiting.end() || found->second.empty()) continue;
        out[found->second.front()].reply_bytes = e.frame_size;
        found->second.pop_front();
    }
    return out;
}

// Every node's exchanges since its log was last cleared, in node order.
inline std::vector<node_exchanges> exchanges_of_nodes(testing::cluster& c) {
    std::vector<node_exchanges> out;
    for (std::size_t n = 0; n < c.size(); ++n) out.push_back(exchanges_in_log(c.node(n).log()));
    return out;
}

struct exchange_totals {
    std::size_t exchanges = 0;
    std::size_t request_bytes = 0;
    std::size_t reply_bytes = 0;
};

inline exchange_totals totals_of(const std::vector<node_exchanges>& nodes) {
    exchange_totals out;
    for (const node_exchanges& node : nodes)
        for (const exchange& e : node) {
            ++out.exchanges;
            out.request_bytes += e.request_bytes;
            out.reply_bytes += e.reply_bytes;
        }
    return out;
}

}  // namespace mvl::bench
