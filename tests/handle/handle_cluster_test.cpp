// A handle connected to stand-in nodes: the ring it builds, the values it fetches, tokens,
// replicas, and what its security settings do to its connections.
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <map>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/api/handle_testing.h"
#include "client/api/ring_traversal.h"
#include "client/api/timestamps.h"
#include "client/network/loopback_node_testing.h"
#include "runtime/crypto/key_text.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/platform/endpoint_text.h"
#include "tests/cluster/cluster.h"

namespace handle_cluster_test {

using mvl::api::handle;
using mvl::network::testing::log_capture;

using mvl::testing::uri_of;

using opened = mvl::api::testing::opened_handle;

// Sums what the first `nodes` nodes have logged as incoming, counted since the cluster started or
// a node's log was last cleared. Tests compare the sum before and after a call to see whether it
// used the network.
std::size_t requests_received(mvl::testing::cluster& c, std::size_t nodes) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < nodes; ++i) n += c.node(i).log().entries(mvl::testing::direction::in).size();
    return n;
}

// The text form is one letter, 'S' for the user's key or 'P' for the cluster's in these tests,
// followed by padded base64. 32 bytes make 11 groups of 4, so 44 characters and a terminator,
// which fit the 64-byte buffer.
std::string key_text(char letter, const std::array<std::uint8_t, 32>& key) {
    char encoded[64] = {};
    sodium_bin2base64(encoded, sizeof encoded, key.data(), key.size(), sodium_base64_VARIANT_ORIGINAL);
    return std::string(1, letter) + encoded;
}

TEST(HandleConnect, BuildsTheWholeRingFromTwoEndpointsAndFetchesTheClusterValues) {
    auto cluster = mvl::testing::cluster::start(3);
    for (std::size_t i = 0; i < 3; ++i) {
        auto& config = cluster->node(i).configuration();
        // The settings go in before the connect because the handle picks them up from the nodes
        // while connecting; the expectations further down read these same values back.
        config.global.cluster.replication_factor = 3;
        config.local.network.max_in_buffer_size = 123'456'789;
        config.local.network.profile_performance = true;
    }
    const auto endpoints = cluster->endpoints();
    opened o;
    // Two of the three endpoints are given, so the third node can only come from the ring walk.
    ASSERT_EQ(mvl_connect(o.h, uri_of({endpoints[0], endpoints[1]}).c_str()), MVL_SUCCESS);
    handle& h = o.object();
    {
        mvl::chord::ring_state::mutex_type::scoped_lock lock(h.ring().mutex(), false);
        ASSERT_EQ(h.ring().arcs().size(), 3u);
        EXPECT_TRUE(mvl::chord::ring_state::is_consistent(h.ring().arcs()));
        // The third node was learnt from the ring itself.
        EXPECT_EQ(h.ring().endpoints().size(), 3u);
    }
    // The handle's own list stays at the two endpoints the caller named, while the ring's set has
    // grown to three.
    EXPECT_EQ(h.cluster_endpoints().size(), 2u);
    EXPECT_EQ(h.replication_factor(), 3u);
    EXPECT_EQ(h.cluster_buffer_size(), 123'456'789u);
    EXPECT_TRUE(h.profiling());

    // A consistent view answers owners locally: no frame leaves for a plain lookup.
    const std::size_t before = requests_received(*cluster, 3);
    for (std::size_t i = 0; i < 3; ++i) {
        // With the last argument false the lookup may answer from the arcs already held, and the
        // unchanged request count proves that it did.
        auto [node, ec] = h.lookup_owner(cluster->node(i).info().id, 0, false);
        EXPECT_FALSE(ec);
        EXPECT_EQ(node, cluster->node(i).info());
    }
    EXPECT_EQ(requests_received(*cluster, 3), before);
    // The last argument forces a request even though the view already knows the owner. It costs
    // exactly one message across the cluster, so the first node asked gave the final answer.
    auto [forced, ec] = h.lookup_owner(cluster->node(2).info().id, 0, true);
    EXPECT_FALSE(ec);
    EXPECT_EQ(forced, cluster->node(2).info());
    EXPECT_EQ(requests_received(*cluster, 3), before + 1);
}

TEST(HandleConnect, OneNodeRingAndUnreachableEndpoints) {
    auto cluster = mvl::testing::cluster::start(1);
    opened o;
    ASSERT_EQ(mvl_connect(o.h, uri_of(cluster->endpoints()).c_str()), MVL_SUCCESS);
    mvl::chord::ring_state::mutex_type::scoped_lock lock(o.object().ring().mutex(), false);
    ASSERT_EQ(o.object().ring().arcs().size(), 1u);
    const auto& only = o.object().ring().arcs().front();
    // A ring of one closes on itself: the node is its own predecessor and successor.
    EXPECT_EQ(only.predecessor, only.node);
    EXPECT_EQ(only.successor, only.node);
    lock.release();

    cluster->node(0).go_down();
    opened other;
    // Only the origin of the error is compared, since the exact code depends on how the system
    // reports the dead endpoint.
    EXPECT_EQ(MVL_ORIGIN(mvl_connect(other.h, uri_of(cluster->endpoints()).c_str())), MVL_ORIGIN_CONNECTION);
}

TEST(HandleConnect, CredentialsWithoutAMatchingClusterKeyFailBeforeAnyTraffic) {
    auto cluster = mvl::testing::cluster::start(2);
    const std::string uri = uri_of(cluster->endpoints());
    std::array<std::uint8_t, 32> secret{};
    // The bytes run from 7 to 38. The key only has to be well formed, because no node ever gets to
    // check it.
    for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(i + 7);
    {
        opened o;
        // First half of the pair: user credentials without a cluster key. The block below sets the
        // cluster key without credentials, and both are refused with the same error.
        ASSERT_EQ(mvl_option_set_user_credentials(o.h, "dana", key_text('S', secret).c_str()), MVL_SUCCESS);
        EXPECT_EQ(o.object().security().user_name, "dana");
        EXPECT_EQ(mvl_connect(o.h, uri.c_str()), MVL_E_LOGIN_FAILED);
    }
    {
        opened o;
        ASSERT_EQ(mvl_option_set_cluster_public_key(o.h, key_text('P', secret).c_str()), MVL_SUCCESS);
        EXPECT_EQ(o.object().cluster_public_key().size(), 32u);
        EXPECT_EQ(mvl_connect(o.h, uri.c_str()), MVL_E_LOGIN_FAILED);
    }
    // The count covers both attempts, so neither reached a node before it was refused.
    EXPECT_EQ(requests_received(*cluster, 2), 0u);
}

TEST(HandleOptions, SecurityChangesDropEveryPooledClient) {
    auto cluster = mvl::testing::cluster::start(2);
    std::array<std::uint8_t, 32> secret{};
    secret.fill(9);
    // Adds up the idle clients over the cluster's endpoints, to show that a connect really left
    // some behind.
    const auto pooled = [&](handle& h) {
        std::size_t n = 0;
        for (const auto& e : cluster->endpoints()) n += h.broker().sync_pool().idle_count(e);
        return n;
    };
    // Whether the pool hands out a connected (so pooled) client for any node.
    const auto hands_out_pooled = [&](handle& h) {
        bool any = false;
        for (const auto& e : cluster->endpoints()) {
            auto [c, ec] = h.broker().sync_pool().get(e, "probe");
            EXPECT_FALSE(ec);
            // The pool may also return a client that is not connected yet; only one that already
            // is counts as left over from before the change.
            any = any || (c != nullptr && c->connected());
        }
        return any;
    };
    struct change {
        const char* name;
        std::function<mvl_error_t(mvl_handle_t)> apply;
    };
    const std::string user_key = key_text('S', secret);
    const std::string cluster_key = key_text('P', secret);
    const change changes[] = {
        // A setter that changes nothing keeps the pool (SecuritySetters); each of these changes.
        {"encryption on", [](mvl_handle_t h) { return mvl_option_set_encryption(h, MVL_CRYPT_AES_GCM_256); }},
        {"cluster key",
         [&](mvl_handle_t h) { return mvl_option_set_cluster_public_key(h, cluster_key.c_str()); }},
        {"credentials",
         [&](mvl_handle_t h) { return mvl_option_set_user_credentials(h, "dana", user_key.c_str()); }},
    };
    // Each change gets a fresh handle and its own connect, so an earlier change cannot have
    // emptied the pool for a later one.
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        opened o;
        ASSERT_EQ(mvl_connect(o.h, uri_of(cluster->endpoints()).c_str()), MVL_SUCCESS);
        // Without this check the test would also pass on a pool that had been empty all along.
        ASSERT_GT(pooled(o.object()), 0u);
        ASSERT_EQ(c.apply(o.h), MVL_SUCCESS);
        // The pool is asked for clients rather than for its idle count, because what matters is
        // that no connection made under the old settings is handed out again.
        EXPECT_FALSE(hands_out_pooled(o.object()));
        // The setter also empties the ring view, so arcs learnt under the old settings do not
        // outlive it.
        mvl::chord::ring_state::mutex_type::scoped_lock lock(o.object().ring().mutex(), false);
        EXPECT_TRUE(o.object().ring().arcs().empty());
    }
}

TEST(HandleTokens, TokenHoldsTheOwnersTimestamp) {
    auto cluster = mvl::testing::cluster::start(3);
    opened o;
    ASSERT_EQ(mvl_connect(o.h, uri_of(cluster->endpoints()).c_str()), MVL_SUCCESS);
    handle& h = o.object();
    const auto& owner = cluster->node(1).info();

    mvl::client::transaction_token bare;
    // With the last argument false the token gets a copy of the ring but no timestamp, hence three
    // arcs and is_set() still false.
    ASSERT_EQ(mvl::client::acquire_timestamp(bare, h, owner.id, false, false), MVL_SUCCESS);
    EXPECT_EQ(bare.ring.arcs.size(), 3u);
    EXPECT_FALSE(bare.is_set());

    // Clearing the log here leaves the timestamp reply as the one outgoing message that the check
    // below expects.
    cluster->node(1).log().clear();
    mvl::client::transaction_token token;
    ASSERT_EQ(mvl::client::acquire_timestamp(token, h, owner.id, false, true), MVL_SUCCESS);
    EXPECT_TRUE(token.is_set());
    // The first node is taken from the front arc of the ring and need not be the owner that
    // supplied the timestamp.
    EXPECT_EQ(token.first_node, h.ring().arcs().front().node);
    // The owner answered the request: its reply is the value in the token.
    const auto replies = cluster->node(1).log().entries(mvl::testing::direction::out);
    ASSERT_EQ(replies.size(), 1u);
    const auto* sent = std::get_if<mvl::uuid>(&*replies.front().message);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(token.timestamp_32, sent->id);
    // Only the low 32 bits of the token's counter are compared with the owner's value:
    // 0x0000000500000007, for example, would match a sent counter of 7.
    EXPECT_EQ(token.counter & 0xFFFFFFFFu, sent->counter);

    mvl::client::transaction_token later;
    ASSERT_EQ(mvl::client::acquire_timestamp(later, h, owner.id, false, true), MVL_SUCCESS);
    // The comparison uses the whole counter, and strictly: two tokens taken in turn from the same
    // owner must never be equal.
    EXPECT_GT(later.counter, token.counter);
}

TEST(HandleTokens, DeadNodeArcIsDroppedAndTheRingWalkedAgain) {
    auto cluster = mvl::testing::cluster::start(3);
    opened o;
    ASSERT_EQ(mvl_connect(o.h, uri_of(cluster->endpoints()).c_str()), MVL_SUCCESS);
    handle& h = o.object();
    // The node's identity is saved while it is up, since the id and address are needed after it
    // goes down.
    const auto dead = cluster->node(2).info();
    cluster->node(2).go_down();
    log_capture logs;
    mvl::client::transaction_token token;
    // The failure is returned to the caller instead of being retried with another node; dropping
    // the arc only prepares the next call.
    EXPECT_EQ(MVL_ORIGIN(mvl::client::acquire_timestamp(token, h, dead.id, false, true)),
              MVL_ORIGIN_CONNECTION);
    EXPECT_TRUE(
        logs.contains("could not generate timestamp with node " + mvl::sys::endpoint_text(dead.address)));
    {
        mvl::chord::ring_state::mutex_type::scoped_lock lock(h.ring().mutex(), false);
        // One arc of three is gone and the other two stay, so the view is incomplete but not
        // discarded.
        EXPECT_EQ(h.ring().arcs().size(), 2u);
    }
    cluster->node(2).come_up();
    // The view has a gap now, so the next token walks the ring again before it is built.
    mvl::client::transaction_token again;
    // The node is up again by now, so the new walk finds all three and the same id yields a
    // timestamp.
    ASSERT_EQ(mvl::client::acquire_timestamp(again, h, dead.id, false, true), MVL_SUCCESS);
    EXPECT_EQ(again.ring.arcs.size(), 3u);
    EXPECT_TRUE(again.is_set());
}

TEST(HandleReplicas, PicksOnlyAmongTheOwnerAndItsSuccessors) {
    // The largest factor is 3 in a ring of 4, so in every round at least one node must never be
    // picked.
    for (const std::uint32_t factor : {1u, 2u, 3u}) {
        SCOPED_TRACE(factor);
        auto cluster = mvl::testing::cluster::start(4);
        for (std::size_t i = 0; i < 4; ++i)
            cluster->node(i).configuration().global.cluster.replication_factor = factor;
        opened o;
        ASSERT_EQ(mvl_connect(o.h, uri_of(cluster->endpoints()).c_str()), MVL_SUCCESS);
        ASSERT_EQ(o.object().replication_factor(), factor);
        std::map<std::string, int> picks;
        // With 200 draws spread evenly, factor 3 gives about 67 picks per node, factor 2 about 100
        // and factor 1 all 200. The floor of 20 below leaves wide room for chance but still
        // catches a node that is hardly used.
        for (int i = 0; i < 200; ++i) {
            auto [node, ec] = o.object().lookup_replica(cluster->node(1).info().id, 0, false);
            ASSERT_FALSE(ec);
            ++picks[mvl::sys::endpoint_text(node.address)];
        }
        // Every node sits on 127.0.0.1, so all weigh the same: each of the owner and its
        // factor-1 successors is picked, no other node.
        std::map<std::string, int> expected_nodes;
        // Node numbers follow ring order here, so the successors of node 1 are nodes 2 and 3. The
        // highest index is 1 + 2 = 3, so the four nodes need no wrap-around.
        for (std::uint32_t k = 0; k < factor; ++k)
            expected_nodes[mvl::sys::endpoint_text(cluster->node(1 + k).endpoint())] = 0;
        // Equal sizes, together with the contains check on each name, make the two sets identical:
        // no replica is missed and no other node slips in.
        ASSERT_EQ(picks.size(), expected_nodes.size());
        for (const auto& [name, count] : picks) {
            EXPECT_TRUE(expected_nodes.contains(name)) << name;
            EXPECT_GT(count, 20) << name;
        }
    }
}

TEST(HandleLifecycle, CloseReportsWhatTheCallerDidNotRelease) {
    log_capture logs;
    opened o;
    // Static storage lets the release callback reach the counter without a capture; its address
    // also serves as the tracked object.
    static int released = 0;
    o.object().objects().track(
        &released, [](void*) { ++released; }, &released, "query result");
    EXPECT_EQ(mvl_close(o.h), MVL_SUCCESS);
    // The handle no longer exists, so the pointer is cleared before `o` is destroyed.
    o.h = nullptr;
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(logs.contains("query result"));
    EXPECT_TRUE(logs.contains("destroyed handle"));
}

// A node that names a new successor for every lookup: the walk would never come round. It stops
// after a bounded number of nodes, the view it gathered is dropped, and the ring is unstable.
TEST(HandleConnect, RingThatNeverClosesStopsAfterABoundedWalk) {
    auto cluster = mvl::testing::cluster::start(1);
    // The fault applies to alternative 4, the successor lookup counted below, and -1 keeps it
    // active for the whole walk and for the refresh at the end.
    cluster->node(0).faults().invent_successor(mvl::testing::fault_trigger::on_alternative(4, -1));
    log_capture logs;
    opened o;
    const auto started = std::chrono::steady_clock::now();
    // Connecting still succeeds: an unstable ring is only logged here, and the error surfaces when
    // a caller asks for a refreshed copy.
    EXPECT_EQ(mvl_connect(o.h, uri_of(cluster->endpoints()).c_str()), MVL_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_TRUE(logs.contains("could not traverse the cluster ring: more than 1024 nodes"));
    EXPECT_TRUE(logs.contains("connecting to unstable cluster"));
    std::size_t successors = 0;
    for (const auto& e : cluster->node(0).log().entries(mvl::testing::direction::in))
        successors += e.alternative() == 4 ? 1 : 0;
    // With the limit at the 1024 nodes named in the log text, this comes to 1025 lookups.
    EXPECT_EQ(successors, mvl::chord::max_ring_nodes + 1);  // the last one could have closed the ring
    {
        mvl::chord::ring_state::mutex_type::scoped_lock lock(o.object().ring().mutex(), false);
        EXPECT_TRUE(o.object().ring().arcs().empty());
        // The invented successors leave no trace in the endpoint set, which still holds just the
        // real node.
        EXPECT_EQ(o.object().ring().endpoints().size(), 1u);
    }
    // The fault is still active, so the refresh walks again, fails again and now returns the
    // error.
    EXPECT_EQ(mvl::chord::refresh_and_copy(o.object().ring(), true).status, MVL_E_UNSTABLE_CLUSTER);
}

TEST(HandleConnect, ArcsThatDoNotHoldTheIdMakeTheRingUnstable) {
    auto cluster = mvl::testing::cluster::start(3);
    const std::string uri = uri_of(cluster->endpoints());
    {
        for (std::size_t i = 0; i < 3; ++i)
            cluster->node(i).faults().foreign_arc(mvl::testing::fault_trigger::on_alternative(4, 1000));
        log_capture logs;
        opened o;
        EXPECT_EQ(mvl_connect(o.h, uri.c_str()), MVL_SUCCESS);
        EXPECT_TRUE(logs.contains("connecting to unstable cluster"));
        // The faults were set for up to 1000 messages, far more than one connect uses, so they are
        // cleared explicitly before the clean connect below.
        for (std::size_t i = 0; i < 3; ++i) cluster->node(i).faults().clear();
    }
    opened o;
    ASSERT_EQ(mvl_connect(o.h, uri.c_str()), MVL_SUCCESS);
    // The first endpoint of the set answers a foreign arc: the lookup stops there with "ring
    // unstable", although the other nodes could have answered.
    std::size_t first = 0;
    // Finds the lowest endpoint, which is the one an ordered set yields first and so the one the
    // lookup asks first.
    for (std::size_t i = 1; i < 3; ++i)
        if (cluster->node(i).endpoint() < cluster->node(first).endpoint()) first = i;
    cluster->node(first).faults().foreign_arc(mvl::testing::fault_trigger::on_alternative(4));
    // Emptied logs make the final counts cover the forced lookup alone: one request at the first
    // node and none at the other two.
    for (std::size_t i = 0; i < 3; ++i) cluster->node(i).log().clear();
    auto [node, ec] = o.object().lookup_owner(cluster->node(1).info().id, 0, true);
    EXPECT_EQ(ec, mvl::chord::make_error(mvl::chord::chord_error::ring_unstable));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(cluster->node(i).log().entries(mvl::testing::direction::in).size(), i == first ? 1u : 0u)
            << i;
}

TEST(HandleConnect, ReconnectWithoutBudgetMakesOneAttempt) {
    auto cluster = mvl::testing::cluster::start(2);
    opened o;
    // A handle that was never connected has nothing to reconnect to, so both calls report that
    // instead of a connection error.
    EXPECT_EQ(o.object().reconnect(), MVL_E_NOT_CONNECTED);
    EXPECT_EQ(o.object().ensure_connected(), MVL_E_NOT_CONNECTED);
    ASSERT_EQ(mvl_connect(o.h, uri_of(cluster->endpoints()).c_str()), MVL_SUCCESS);
    EXPECT_EQ(o.object().reconnect(), MVL_SUCCESS);
    EXPECT_EQ(o.object().ensure_connected(), MVL_SUCCESS);
    for (std::size_t i = 0; i < 2; ++i) cluster->node(i).go_down();
    // Dropping the pooled clients makes the reconnect open new connections, which now fail because
    // both nodes are down.
    o.object().broker().clear_pools();
    EXPECT_EQ(MVL_ORIGIN(o.object().reconnect()), MVL_ORIGIN_CONNECTION);
}

}  // namespace handle_cluster_test
