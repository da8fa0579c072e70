// The frames a stand-in cluster's nodes received and answered, by size, for the raw frames
// reference (raw_tcp_reference.h) of a call that sent them.
#pragma once

#include <vector>

#include "bench/raw_tcp_reference.h"
#include "tests/cluster/cluster.h"

namespace mvl::bench {

// Each node's frames in and its replies out since its log was cleared, in order.
inline std::vector<std::vector<frame_exchange>> frames_of(testing::cluster& cluster) {
    std::vector<std::vector<frame_exchange>> frames(cluster.size());
    for (std::size_t n = 0; n < cluster.size(); ++n) {
        const auto in = cluster.node(n).log().entries(testing::direction::in);
        const auto out = cluster.node(n).log().entries(testing::direction::out);
        for (std::size_t i = 0; i < in.size() && i < out.size(); ++i)
            frames[n].push_back({in[i].frame_size, out[i].frame_size});
    }
    return frames;
}

}  // namespace mvl::bench
