// The tag-links requests: one per entry and node, found by walking the snapshot from its first
// node; and the policy that collects the tags the nodes list.
#include "client/requests/tag_links.h"

#include <gtest/gtest.h>

#include "client/network/loopback_node_testing.h"
#include "client/network/ring_testing.h"
#include "runtime/errors/layer_categories.h"

namespace {

using namespace mvl;
using mvl::chord::testing::make_arc;
using mvl::chord::testing::small_id;

client::transaction_token token_of(std::vector<chord::arc> arcs) {
    client::transaction_token t;
    t.ring.arcs = std::move(arcs);
    return t;
}

mvl_error_t add_entry(client::request_state& state, const std::string& ending) {
    client::affix_listing r;
    r.affix = {reinterpret_cast<const std::uint8_t*>(ending.data()), ending.size()};
    r.kind = 2;
    r.first = 0;
    r.second = ~std::uint64_t{0};
    return query::add_tag_links_requests(state, r);
}

TEST(TagLinksRequests, EveryEntryGoesToEveryNodeOfTheRing) {
    client::request_state state(
        token_of({make_arc(40, 10, 20), make_arc(10, 20, 30), make_arc(20, 30, 40), make_arc(30, 40, 10)}),
        {});
    for (const char* e : {".'a'.tag", ".'b'.tag", ".'c'.tag"}) ASSERT_EQ(add_entry(state, e), MVL_SUCCESS);
    ASSERT_EQ(state.carrier_requests.size(), 12u);
    EXPECT_EQ(state.request_names, std::vector<std::string>(12));
    EXPECT_EQ(state.kept_buffers.size(), 3u);
    for (std::size_t i = 0; i < 12; ++i) {
        const auto& r = state.carrier_requests[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.id, small_id(10 * (i % 4 + 1)));  // ring order from the first node
        EXPECT_EQ(r.client_id, i);
        EXPECT_EQ(r.options, 56);
        EXPECT_EQ(r.flag, 1);
        EXPECT_EQ(r.payload_kind, client::payload_reads_entry);
        // All requests of one entry view that entry's one payload.
        EXPECT_EQ(r.payload.data(), state.kept_buffers[i / 4]->data());
    }
    // Message 10, flag byte 0, then the ending's length and bytes.
    const auto& p = state.carrier_requests.front().payload;
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 8);
}

TEST(TagLinksRequests, OneNodeIsItsOwnFollowerAndGapsAreUnstable) {
    client::request_state one(token_of({make_arc(10, 10, 10)}), {});
    ASSERT_EQ(add_entry(one, ".'a'.tag"), MVL_SUCCESS);
    EXPECT_EQ(one.carrier_requests.size(), 1u);

    client::request_state empty(token_of({}), {});
    EXPECT_EQ(add_entry(empty, ".'a'.tag"), MVL_E_UNSTABLE_CLUSTER);

    // Node 20's arc is missing: the walk cannot get past node 10.
    network::testing::log_capture logs;
    client::request_state gap(token_of({make_arc(30, 10, 20), make_arc(20, 30, 10)}), {});
    EXPECT_EQ(add_entry(gap, ".'a'.tag"), MVL_E_UNSTABLE_CLUSTER);
    EXPECT_TRUE(logs.contains("could not determine the follower in cluster after the node "));
}

}  // namespace
