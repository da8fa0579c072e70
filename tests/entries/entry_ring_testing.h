// Test support: stand-in nodes and a handle connected to them through the C interface, with the
// counts a test reads from the nodes' request logs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/api/handle_testing.h"
#include "runtime/names/entry_key.h"
#include "runtime/platform/endpoint_text.h"
#include "tests/cluster/cluster.h"

namespace mvl::entries::testing {

// Texts joined by append: GCC 12 at -O3 falsely reports overlapping copies in "literal" + string.
inline std::string joined(std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    return out.append(a).append(b);
}
inline std::string with_nul(std::string_view name) {
    return joined(name, std::string_view("\0", 1));
}

struct entry_ring {
    std::unique_ptr<mvl::testing::cluster> cluster;
    api::testing::opened_handle opened;

    explicit entry_ring(std::size_t nodes, mvl::testing::cluster_options options = {})
        : cluster(mvl::testing::cluster::start(nodes, std::move(options))) {
        EXPECT_EQ(mvl_option_set_timeout(opened.h, 1000), MVL_SUCCESS);
        EXPECT_EQ(mvl_connect(opened.h, cluster->uri().c_str()), MVL_SUCCESS);
    }

    api::handle& h() { return opened.object(); }
    mvl::testing::node& owner(const api::entry_key& key) { return cluster->node(cluster->owner_of(key.id)); }

    // Carrier requests of message `id` the nodes received (all nodes, or node `only`).
    std::size_t received(std::uint16_t id, std::optional<std::size_t> only = std::nullopt) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < cluster->size(); ++i) {
            if (only && *only != i) continue;
            const auto counts = cluster->node(i).log().requests_by_id();
            if (const auto found = counts.find(id); found != counts.end()) n += found->second;
        }
        return n;
    }

    std::size_t arcs() {
        chord::ring_state::mutex_type::scoped_lock lock(h().ring().mutex(), false);
        return h().ring().arcs().size();
    }
    bool holds_arc_of(const chord::entry_id& node_id) {
        chord::ring_state::mutex_type::scoped_lock lock(h().ring().mutex(), false);
        const auto& a = h().ring().arcs();
        return std::any_of(a.begin(), a.end(), [&](const chord::arc& x) { return x.node.id == node_id; });
    }
};

}  // namespace mvl::entries::testing
