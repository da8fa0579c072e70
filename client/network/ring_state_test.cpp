/*
 * Checks the arithmetic and order of ring ids, and the sorted arcs that ring_state keeps, on small
 * rings built with the helpers of ring_testing.h. An id is a little-endian number, and an arc
 * covers the ids after its predecessor up to and including its own node, wrapping past the top.
 * The first tests take ids and single arcs, the next ones call static functions on plain arc
 * lists, and the rest drive a ring_state object through inserts, drops, clears, replies, snapshots
 * and its endpoint set. One of these runs four readers against a writer on a shared object.
 */
#include "client/network/ring_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <thread>
#include <vector>

#include "client/network/ring_testing.h"
#include "runtime/names/entry_id.h"

namespace {

using mvl::chord::arc;
using mvl::chord::entry_id;
using mvl::chord::node_info;
using mvl::chord::ring_state;

using namespace mvl::chord::testing;

TEST(EntryId, NameIsHashedWithItsNul) {
    // make_id takes a byte count, and a count of 2 for "a" takes in the terminating nul, so the
    // input is 61 00. Passing the text length without the nul gives another id.
    const std::uint8_t a_and_nul[] = {0x61, 0x00};
    EXPECT_EQ(mvl::chord::make_id("a", 2), mvl::chord::make_id(a_and_nul, 2));
    EXPECT_NE(mvl::chord::make_id("a", 2), mvl::chord::make_id("a", 1));
    const std::uint8_t nul = 0;
    EXPECT_EQ(mvl::chord::make_id("", 1), mvl::chord::make_id(&nul, 1));
}

TEST(IdOrder, MostSignificantWordFirst) {
    entry_id high{};  // byte 31 = 1, all else 0
    high[31] = 0x01;
    entry_id low{};  // bytes 0 to 30 = FF, byte 31 = 0
    for (int i = 0; i < 31; ++i) low[static_cast<std::size_t>(i)] = 0xFF;
    // Comparing from index 0 upwards would give the opposite answer, because byte 0 is FF in low
    // and 0 in high.
    EXPECT_TRUE(mvl::chord::id_less(low, high));
    EXPECT_FALSE(mvl::chord::id_less(high, low));
    // The order is strict: an id is not less than itself, as sorting and binary search require.
    EXPECT_FALSE(mvl::chord::id_less(high, high));
    entry_id word_edge{};  // byte 4 outranks bytes 0 to 3
    word_edge[4] = 0x01;
    entry_id below_edge{};
    below_edge[3] = 0xFF;
    below_edge[0] = 0xFF;
    // Taken as 32-bit little-endian words, word 1 is 1 against 0 and decides, although word 0 of
    // below_edge is FF0000FF.
    EXPECT_TRUE(mvl::chord::id_less(below_edge, word_edge));
    EXPECT_TRUE(mvl::chord::id_equal(low, low));
    EXPECT_FALSE(mvl::chord::id_equal(low, high));
}

TEST(AddIds, CarriesAcrossLimbsAndWraps) {
    entry_id all_ff;
    all_ff.fill(0xFF);
    entry_id a = all_ff;
    // 2^256 - 1 plus 1 carries through the whole id and the last carry is dropped, leaving 0: ids
    // lie on a circle.
    mvl::chord::add_ids(a, small_id(1));
    EXPECT_EQ(a, entry_id{});

    entry_id limb_edge = small_id(0xFFFFFFFFFFFFFFFFull);  // limb 0 full: carry into limb 1
    mvl::chord::add_ids(limb_edge, small_id(1));
    entry_id expected{};
    // Byte 8 is the lowest byte of limb 1, so this is 2^64.
    expected[8] = 1;
    EXPECT_EQ(limb_edge, expected);

    // b's limb all ones with a carry in: the sum equals a's limb and must still carry.
    entry_id x = small_id(1);
    entry_id y{};
    for (int i = 0; i < 16; ++i) y[static_cast<std::size_t>(i)] = 0xFF;  // limbs 0 and 1 full
    // 1 + (2^128 - 1): limb 0 becomes 0 and carries, limb 1 is 0 + FF..FF + 1 = 0 and carries
    // again, so limb 2 gets the 1. A carry test of "sum less than a" alone would miss the second
    // carry, since 0 is not less than 0.
    mvl::chord::add_ids(x, y);
    entry_id carried{};
    carried[16] = 1;
    EXPECT_EQ(x, carried);

    entry_id plain = small_id(20);
    mvl::chord::add_ids(plain, small_id(22));
    EXPECT_EQ(plain, small_id(42));
}

TEST(RingRecord, ValidityNeedsEndpointsAndDistinctOrIdenticalIds) {
    arc single{node(5), node(5), node(5)};
    arc unset_endpoint = make_arc(10, 20, 30);
    // The ids stay 10, 20 and 30, so the default endpoint alone decides this row.
    unset_endpoint.successor.address = mvl::chord::endpoint();
    // A node that is its own predecessor is alone on the ring, so a successor of 30 contradicts
    // it.
    arc half_single = make_arc(20, 20, 30);
    const struct {
        const char* what;
        arc a;
        bool valid;
    } rows[] = {
        {"three nodes", make_arc(10, 20, 30), true},  {"one node", single, true},
        {"two nodes", make_arc(30, 10, 30), true},    {"unset endpoint", unset_endpoint, false},
        {"own predecessor only", half_single, false},
    };
    for (const auto& row : rows) EXPECT_EQ(mvl::chord::is_valid_ring_record(row.a), row.valid) << row.what;
}

TEST(RingView, OwnerOfIdsOnARingOfThree) {
    // The three arcs cover (30, 10], (10, 20] and (20, 30]; the first one wraps through 0.
    const ring_state::arc_list arcs{make_arc(30, 10, 20), make_arc(10, 20, 30), make_arc(20, 30, 10)};
    ASSERT_TRUE(ring_state::is_consistent(arcs));
    // 25 lies in (20, 30], so node 30 owns it. 35 is past the last node and 5 before the first,
    // and both fall in the wrapping arc of node 10. A node owns its own id, and the id just after
    // it (11, 21) belongs to the next node.
    const struct {
        std::uint64_t id;
        std::uint64_t owner;
    } rows[] = {{25, 30}, {35, 10}, {5, 10}, {10, 10}, {11, 20}, {20, 20}, {30, 30}, {0, 10}, {21, 30}};
    for (const auto& row : rows) {
        const auto [found, owner] = ring_state::owner_of(arcs, small_id(row.id));
        ASSERT_TRUE(found) << row.id;
        EXPECT_EQ(owner.id, small_id(row.owner)) << row.id;
        // The dereference is reached only when the ASSERT above has found an owner.
        EXPECT_TRUE(mvl::chord::contains(*ring_state::find_node(arcs, small_id(row.id)), small_id(row.id)));
    }
    entry_id top;
    top.fill(0xFF);
    EXPECT_EQ(ring_state::owner_of(arcs, top).second.id,
              small_id(10));  // the largest id wraps to the first node
}

TEST(RingView, OneNodeOwnsEverything) {
    // An arc whose predecessor is its own node covers the full circle, not an empty range. The ids
    // tried are the node itself, the one after it and both ends of the id space.
    const ring_state::arc_list arcs{arc{node(7), node(7), node(7)}};
    EXPECT_TRUE(ring_state::is_consistent(arcs));
    entry_id top;
    top.fill(0xFF);
    for (const auto& id : {small_id(0), small_id(7), small_id(8), top}) {
        EXPECT_TRUE(ring_state::owner_of(arcs, id).first);
    }
}

TEST(RingView, GapsAndStaleArcsOwnNothing) {
    // Node 20 is missing: ids 11 to 20 lie in no arc that the view holds.
    const ring_state::arc_list gap{make_arc(30, 10, 20), make_arc(20, 30, 10)};
    // The next node up from 15 is 30, but its arc starts after 20. Picking the next node without
    // checking its range would name a wrong owner.
    EXPECT_FALSE(ring_state::owner_of(gap, small_id(15)).first);
    EXPECT_TRUE(ring_state::owner_of(gap, small_id(25)).first);
    EXPECT_FALSE(ring_state::is_consistent(gap));

    arc stale = make_arc(10, 20, 30);
    // The arc sits in its right place and its range covers 15, yet without an endpoint for its
    // node it gives no owner.
    stale.node.address = mvl::chord::endpoint();
    const ring_state::arc_list with_stale{make_arc(30, 10, 20), stale, make_arc(20, 30, 10)};
    EXPECT_FALSE(ring_state::owner_of(with_stale, small_id(15)).first);
    EXPECT_FALSE(ring_state::owner_of({}, small_id(15)).first);
}

TEST(RingView, ConsistencyNeedsAClosedChain) {
    // Each arc's predecessor must be the node of the arc before it, and the last successor must be
    // the first node. A lone arc must therefore name itself on both sides: 7, 7, 9 fails.
    const struct {
        const char* what;
        ring_state::arc_list arcs;
        bool consistent;
    } rows[] = {
        {"empty", {}, false},
        {"closed chain", {make_arc(30, 10, 20), make_arc(10, 20, 30), make_arc(20, 30, 10)}, true},
        {"node 20 with predecessor 15",
         {make_arc(30, 10, 20), make_arc(15, 20, 30), make_arc(20, 30, 10)},
         false},
        {"last does not lead to first",
         {make_arc(30, 10, 20), make_arc(10, 20, 30), make_arc(20, 30, 40)},
         false},
        {"one node naming another", {make_arc(7, 7, 9)}, false},
    };
    for (const auto& row : rows) EXPECT_EQ(ring_state::is_consistent(row.arcs), row.consistent) << row.what;
}

TEST(RingView, InsertKeepsOrderAndOneArcPerNode) {
    ring_state ring;
    EXPECT_TRUE(ring.insert_arc(make_arc(20, 30, 10)));
    EXPECT_TRUE(ring.insert_arc(make_arc(30, 10, 20)));
    EXPECT_TRUE(ring.insert_arc(make_arc(15, 20, 30)));
    // Node 20 still names 15 as its predecessor, while the arc before it is node 10's.
    EXPECT_FALSE(ring_state::is_consistent(ring.arcs()));
    EXPECT_TRUE(ring.insert_arc(make_arc(10, 20, 30)));  // replaces node 20's stale arc
    // Four inserts leave three arcs. This is an ASSERT because the checks below index up to 2.
    ASSERT_EQ(ring.arcs().size(), 3u);
    EXPECT_EQ(ring.arcs()[0].node.id, small_id(10));
    EXPECT_EQ(ring.arcs()[1].predecessor.id, small_id(10));
    EXPECT_EQ(ring.arcs()[2].node.id, small_id(30));
    EXPECT_TRUE(ring_state::is_consistent(ring.arcs()));

    arc unset = make_arc(30, 40, 10);
    unset.predecessor.address = mvl::chord::endpoint();
    // A refused arc changes nothing: the count stays at 3.
    EXPECT_FALSE(ring.insert_arc(unset));
    EXPECT_EQ(ring.arcs().size(), 3u);
}

TEST(RingView, FirstNodeDropAndClear) {
    ring_state ring;
    // An empty view answers with an error status and a default node, so callers must test the
    // status first.
    auto [none, empty_status] = ring.first_node();
    EXPECT_EQ(empty_status, MVL_E_INTERNAL_LOCAL);
    EXPECT_EQ(none, node_info{});
    EXPECT_FALSE(ring_state::first_arc_node(ring.arcs()).has_value());

    ring.insert_arc(make_arc(30, 10, 20));
    ring.insert_arc(make_arc(10, 20, 30));
    ring.insert_arc(make_arc(20, 30, 10));
    // Endpoints are kept apart from the arcs, and clear_arcs() further down leaves this one in
    // place.
    ring.endpoints().insert(node_endpoint(1));
    EXPECT_EQ(ring.first_node(), std::make_pair(node(10), MVL_SUCCESS));

    // Dropping an id that the view does not hold has no effect.
    ring.drop_node(small_id(99));
    EXPECT_EQ(ring.arcs().size(), 3u);
    ring.drop_node(small_id(10));
    EXPECT_EQ(ring.first_node().first, node(20));
    ring.clear_arcs();
    EXPECT_TRUE(ring.arcs().empty());
    EXPECT_EQ(ring.endpoints().size(), 1u);
}

TEST(RingView, SnapshotRefreshesOnlyWhenForcedOrInconsistent) {
    ring_state ring;
    int refreshes = 0;
    const auto refresh = [&](ring_state& r) {
        ++refreshes;
        // One arc of a lone node already closes the ring, so the next unforced snapshot has no
        // reason to refresh.
        r.insert_arc(arc{node(7), node(7), node(7)});
        return MVL_SUCCESS;
    };
    // Not forced, but an empty view counts as inconsistent, so the callback runs.
    auto first = ring.snapshot(false, refresh);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(first.arcs.size(), 1u);
    EXPECT_EQ(ring.snapshot(false, refresh).status, MVL_SUCCESS);
    EXPECT_EQ(refreshes, 1);
    ring.snapshot(true, refresh);
    EXPECT_EQ(refreshes, 2);
    // With the view empty again the refresh must run, and its error comes back in the status along
    // with no arcs.
    ring.clear_arcs();
    const auto failing = ring.snapshot(false, [](ring_state&) { return MVL_E_UNSTABLE_CLUSTER; });
    EXPECT_EQ(failing.status, MVL_E_UNSTABLE_CLUSTER);
    EXPECT_TRUE(failing.arcs.empty());
}

// Every place the view names the node (its arc and its neighbours' fields), with their endpoints.
std::vector<mvl::chord::endpoint> named_endpoints(const ring_state& ring, std::uint64_t v) {
    // On a ring of three a node is named three times: in its own arc, as predecessor of the next
    // and as successor of the one before. Hence the vectors of 3 compared below.
    std::vector<mvl::chord::endpoint> out;
    for (const arc& a : ring.arcs())
        for (const node_info* n : {&a.predecessor, &a.node, &a.successor})
            if (n->id == small_id(v)) out.push_back(n->address);
    return out;
}

TEST(RingView, AReplyNamesANewEndpointButNeverOneAnotherNodeHolds) {
    ring_state ring;
    for (const arc& a : {make_arc(30, 10, 20), make_arc(10, 20, 30), make_arc(20, 30, 10)})
        ring.insert_arc(a);
    const std::vector<mvl::chord::endpoint> own(3, node_endpoint(20));
    // Node 20's reply names node 30's endpoint: not taken, wherever the view names either node.
    ring.update_from_reply({small_id(20), node_endpoint(30)});
    EXPECT_EQ(named_endpoints(ring, 20), own);
    EXPECT_EQ(named_endpoints(ring, 30), std::vector<mvl::chord::endpoint>(3, node_endpoint(30)));
    // An endpoint no node holds is where node 20 moved.
    ring.update_from_reply({small_id(20), node_endpoint(7)});
    // All three mentions move together; otherwise the neighbours' arcs would still lead to the old
    // endpoint.
    EXPECT_EQ(named_endpoints(ring, 20), std::vector<mvl::chord::endpoint>(3, node_endpoint(7)));
    EXPECT_EQ(named_endpoints(ring, 10), std::vector<mvl::chord::endpoint>(3, node_endpoint(10)));
}

// Readers and a writer share one view: every reader sees a whole view (a snapshot refreshed when
// inconsistent is a closed chain; the first node is one of the ring's), and in the
// thread-sanitizer build the lock's order is seen, so the view's vector is not taken for a race.
TEST(RingView, ReadersAndAWriterShareTheViewAcrossThreads) {
    ring_state ring;
    const auto close_ring = [](ring_state& r) {
        for (const arc& a : {make_arc(30, 10, 20), make_arc(10, 20, 30), make_arc(20, 30, 10)})
            r.insert_arc(a);
        return MVL_SUCCESS;
    };
    // Closes the ring before a thread starts.
    ring.snapshot(true, close_ring);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            while (!stop.load()) {
                // Between the writer's clear and its refresh the view may be empty, so a failed
                // status is not counted as torn.
                const auto [first, status] = ring.first_node();
                // Node 20 may be at another endpoint (below): the ids tell the ring's nodes.
                if (status == MVL_SUCCESS && first.id != small_id(10) && first.id != small_id(20) &&
                    first.id != small_id(30))
                    ++torn;
                // An unforced snapshot repairs a view it finds broken, so three closed arcs are
                // due even while the writer is between a drop and its refresh.
                const auto copy = ring.snapshot(false, close_ring);
                if (copy.arcs.size() != 3 || !ring_state::is_consistent(copy.arcs)) ++torn;
                // Replies from node 20: most only read the view (the endpoint held), reader 0's move
                // the node between two endpoints and back, under the exclusive lock.
                ring.update_from_reply(node(20));
                // Ports 2876 and 2877 belong to neither node 10 (2846) nor node 30 (2866), so the
                // move is accepted.
                if (t == 0) ring.update_from_reply({small_id(20), node_endpoint(40 + reads % 2)});
                ++reads;
            }
        });
    for (int i = 0; i < 300; ++i) {
        // Drops nodes 10, 20 and 30 in turn, and even rounds clear the rest too, so readers meet
        // both partial and empty views.
        ring.drop_node(small_id(10 * (1 + i % 3)));
        if (i % 2 == 0) ring.clear_arcs();
        ring.snapshot(true, close_ring);
    }
    while (reads.load() < 100) std::this_thread::yield();
    // Set only after 100 reads in total, so that a writer that finishes early cannot end the test
    // before the readers have worked.
    stop = true;
    // The threads hold the locals by reference, and destroying a joinable std::thread ends the
    // program.
    for (auto& r : readers) r.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(RingView, EndpointsOrderIpv4BeforeIpv6ThenPort) {
    ring_state ring;
    ring.endpoints().insert({boost::asio::ip::make_address("::1"), 1});
    ring.endpoints().insert({boost::asio::ip::make_address("10.0.0.2"), 9});
    ring.endpoints().insert({boost::asio::ip::make_address("10.0.0.2"), 3});
    ring.endpoints().insert({boost::asio::ip::make_address("10.0.0.2"), 3});
    ASSERT_EQ(ring.endpoints().size(), 3u);
    auto it = ring.endpoints().begin();
    EXPECT_EQ(it->port(), 3);
    EXPECT_EQ((++it)->port(), 9);
    EXPECT_TRUE((++it)->address().is_v6());
}

}  // namespace
