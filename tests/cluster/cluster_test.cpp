/*
 * Drives an in-process ring of nodes over real loopback sockets and checks what comes back, from
 * ring lookups and timestamps to carrier batches, logging and shutdown. A test that needs nodes
 * starts its own cluster, so handlers, logs and counters are not shared between tests. A
 * raw_client then opens a blocking connection to one endpoint, and exchange() sends a message and
 * decodes the reply into a variant, whose index tells which wire message arrived. Tests check that
 * index before std::get, which would throw on another alternative. Node state is reached directly
 * through the node accessors, while that node's own I/O thread serves the frames.
 */
#include "tests/cluster/cluster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <set>
#include <thread>

#include "client/wire/frame.h"
#include "config/config_json.h"
#include "runtime/errors/layer_categories.h"
#include "tests/cluster/raw_client.h"
#include "tests/cluster/testing_requests.h"

namespace mvl::testing::cluster_test {
namespace {

using keep_t = std::vector<std::shared_ptr<std::vector<std::uint8_t>>>;

// Sets the most and the least significant byte of an id, since byte 31 weighs most in ring order.
// With low = 1 the result lies just past the id with the same top byte: (0x10, 1) comes after
// (0x10) and long before (0x20).
chord::entry_id id_with_top(std::uint8_t top, std::uint8_t low = 0) {
    chord::entry_id id{};
    id[31] = top;
    id[0] = low;
    return id;
}

// Node i gets ids[i], so the creation order 0, 1, 2 differs from the ring order 1, 2, 0. A mix-up
// of node index and ring position therefore shows up as a wrong node instead of passing by luck.
cluster_options three_ids() {
    cluster_options o;
    o.ids = {id_with_top(0x30), id_with_top(0x10), id_with_top(0x20)};  // not in ring order
    return o;
}

TEST(StandinCluster, ThreeNodesAnswerPingOnEveryEndpoint) {
    auto c = cluster::start(3);
    ASSERT_EQ(c->endpoints().size(), 3u);
    // A set drops duplicates, so its size at the end equals the node count only when no two nodes
    // share a port.
    std::set<std::uint16_t> ports;
    for (const auto& at : c->endpoints()) {
        EXPECT_EQ(at.address().to_string(), "127.0.0.1");
        ports.insert(at.port());
        raw_client client(at);
        protocol::message reply;
        ASSERT_TRUE(client.exchange(chord::chord_request_ping{}, reply));
        // A node answers a ping with its own arc.
        ASSERT_EQ(reply.index(), 13u);
        EXPECT_EQ(std::get<chord::arc>(reply).node.address, at);
    }
    EXPECT_EQ(ports.size(), 3u);
}

// Starting from 0 makes the first counter prove it is above zero. The second round comes back to
// node 0 after nodes 1 and 2 have answered, so a counter kept per node would fail here: its values
// would repeat instead of growing. Requests go out one at a time, which makes a strict order
// across nodes well defined.
TEST(StandinCluster, TimestampsAreNeverZeroAndTheirCounterGrowsAcrossNodes) {
    auto c = cluster::start(3);
    std::uint32_t last = 0;
    for (int round = 0; round < 2; ++round) {
        for (const auto& at : c->endpoints()) {
            raw_client client(at);
            protocol::message reply;
            ASSERT_TRUE(client.exchange(chord::chord_request_timestamp{}, reply));
            ASSERT_EQ(reply.index(), 12u);
            const auto& u = std::get<mvl::uuid>(reply);
            EXPECT_TRUE(u.first != 0 || u.second != 0);
            EXPECT_NE(u.id, chord::entry_id{});
            EXPECT_GT(u.counter, last);
            last = u.counter;
        }
    }
}

TEST(StandinCluster, AnyNodeWalksTheWholeRingBySuccessorRequests) {
    auto c = cluster::start(3, three_ids());
    // Ring order by id: node 1 (0x10), node 2 (0x20), node 0 (0x30).
    const std::vector<std::size_t> expected_order = {1, 2, 0};
    for (const auto& at : c->endpoints()) {
        raw_client client(at);
        // The walk starts at id 1, below every node id, so the first owner is the first node in
        // ring order, node 1, whichever endpoint is asked.
        chord::entry_id asked = id_with_top(0, 1);
        std::vector<chord::arc> walked;
        // Three steps visit the nodes and the fourth asks for 0x30 plus one, which wraps to node 1
        // and ends the loop. The limit of four also stops a walk that never returns to its start;
        // it would then hold four arcs and fail the size check.
        for (int step = 0; step < 4; ++step) {
            protocol::message reply;
            ASSERT_TRUE(client.exchange(chord::chord_request_get_successor_of{asked}, reply));
            ASSERT_EQ(reply.index(), 13u);
            const auto a = std::get<chord::arc>(reply);
            EXPECT_TRUE(arc_holds(a, asked));
            if (!walked.empty() && a.node == walked.front().node) break;
            walked.push_back(a);
            asked = a.node.id;
            // Adding to byte 0 needs no carry because the ids from three_ids() have a low byte of
            // 0. Asking for the node's id itself would return the same node, as a node owns its
            // own id.
            asked[0] = static_cast<std::uint8_t>(asked[0] + 1);  // just after the node
        }
        ASSERT_EQ(walked.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(walked[k].node, c->node(expected_order[k]).info());
            // Adding 2 modulo 3 steps back by one without going below zero: for k = 0 it gives
            // position 2, so the predecessor of node 1 is node 0.
            EXPECT_EQ(walked[k].predecessor, c->node(expected_order[(k + 2) % 3]).info());
            EXPECT_EQ(walked[k].successor, c->node(expected_order[(k + 1) % 3]).info());
        }
    }
}

TEST(StandinCluster, SuccessorOfIdsOnTheBoundariesAndPastTheLastNode) {
    auto c = cluster::start(3, three_ids());
    struct row {
        chord::entry_id id;
        std::size_t owner;
    } rows[] = {
        {id_with_top(0x10), 1},                                   // a node owns its own id
        {id_with_top(0x10, 1), 2},                                // just after it: the next node
        {id_with_top(0x25), 0},       {id_with_top(0x30, 1), 1},  // past the last node: wraps to the first
        {id_with_top(0xFF, 0xFF), 1},
    };
    // Node 0 is asked about every row although it owns only one of the ids, so the answers have to
    // come from the ring as a whole.
    raw_client client(c->node(0).endpoint());
    for (const auto& r : rows) {
        protocol::message reply;
        ASSERT_TRUE(client.exchange(chord::chord_request_get_successor_of{r.id}, reply));
        ASSERT_EQ(reply.index(), 13u);
        EXPECT_EQ(std::get<chord::arc>(reply).node, c->node(r.owner).info()) << chord::id_to_string(r.id);
    }
}

// The node sought lies strictly before the id: for 0x20, which is node 2's own id, the answer is
// node 1 at 0x10. An id below all nodes, such as 0x05, wraps backwards to the last one, node 0 at
// 0x30.
TEST(StandinCluster, ClosestPrecedingFingerIsTheNodeBeforeTheId) {
    auto c = cluster::start(3, three_ids());
    struct row {
        chord::entry_id id;
        std::size_t node;
    } rows[] = {
        {id_with_top(0x15), 1}, {id_with_top(0x20), 1}, {id_with_top(0x05), 0}, {id_with_top(0x31), 0}};
    raw_client client(c->node(2).endpoint());
    for (const auto& r : rows) {
        protocol::message reply;
        ASSERT_TRUE(client.exchange(chord::chord_request_closest_preceding_finger{r.id}, reply));
        ASSERT_EQ(reply.index(), 14u);
        EXPECT_EQ(std::get<chord::node_info>(reply), c->node(r.node).info());
    }
}

TEST(StandinCluster, ConfigAnswersTheNodeConfigurationAsJson) {
    cluster_options o;
    o.configuration.global.cluster.replication_factor = 3;
    o.configuration.local.network.max_in_buffer_size = 4096;
    auto c = cluster::start(2, o);
    // Each node answers from its own configuration, so this change must show in node 1's JSON and
    // leave node 0 at 3. It is made before any client connects, as the configuration may only
    // change while no request is in flight.
    c->node(1).configuration().global.cluster.max_versions = 9;
    for (std::size_t i = 0; i < 2; ++i) {
        raw_client client(c->node(i).endpoint());
        protocol::message reply;
        ASSERT_TRUE(client.exchange(chord::chord_request_config{}, reply));
        ASSERT_EQ(reply.index(), 16u);
        const auto content = std::get<protocol::result>(reply).content_bytes();
        const std::string json(content.begin(), content.end());
        config::node_configuration read;
        ASSERT_FALSE(config::parse(json.c_str(), read).code) << json;
        // Comparing the whole parsed configuration also catches a field that the JSON writer or
        // parser drops; the two checks after it pin the values set above.
        EXPECT_EQ(read, c->node(i).configuration());
        EXPECT_EQ(read.global.cluster.replication_factor, 3u);
        EXPECT_EQ(read.global.cluster.max_versions, i == 1 ? 9 : 3);
    }
}

TEST(StandinCluster, CarrierRequestsGetOneReplyEachInOrderWithTheirIdsEchoed) {
    cluster_options o;
    o.configuration.global.cluster.replication_factor = 2;
    o.configuration.local.network.max_in_buffer_size = 777777;
    o.configuration.local.network.profile_performance = true;
    auto c = cluster::start(1, o);
    // Shares ownership of the payload bytes made by carrier_request. It is declared before the
    // requests so that it outlives them and the exchange.
    keep_t keep;
    // The payload byte of message 23 picks the configuration value asked for, and the number after
    // it becomes the client id. Message 999 has no handler and sits in the middle, so the batch
    // also shows that one failing request does not disturb its neighbours.
    std::vector<chord::chord_carrier_request> batch = {
        carrier_request(23, {3}, 0, keep), carrier_request(999, {}, 1, keep),
        carrier_request(23, {2}, 2, keep), carrier_request(23, {5}, 3, keep)};
    raw_client client(c->node(0).endpoint());
    protocol::message reply;
    ASSERT_TRUE(client.exchange(batch, reply));
    ASSERT_EQ(reply.index(), 11u);
    const auto& replies = std::get<std::vector<chord::chord_carrier_reply>>(reply);
    ASSERT_EQ(replies.size(), 4u);
    // Kind 3 gives the input buffer size, 777777; the unknown message leaves 0; kind 2 gives the
    // replication factor, 2; kind 5 gives the profiling flag, true, as 1.
    const std::int64_t values[] = {777777, 0, 2, 1};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(replies[i].client_id, batch[i].client_id);
        EXPECT_EQ(replies[i].uuid, batch[i].uuid);
        EXPECT_EQ(replies[i].node, c->node(0).info());
        EXPECT_EQ(replies[i].result.value, values[i]);
    }
    EXPECT_EQ(replies[1].result.error, kernel::make_error(kernel::kernel_error::unknown_message_id));
    EXPECT_FALSE(replies[0].result.error);

    // A single request gets a single reply.
    protocol::message single;
    ASSERT_TRUE(client.exchange(carrier_request(23, {2}, 5, keep), single));
    ASSERT_EQ(single.index(), 10u);
    EXPECT_EQ(std::get<chord::chord_carrier_reply>(single).result.value, 2);
    EXPECT_EQ(std::get<chord::chord_carrier_reply>(single).client_id, 5u);
}

// The three payloads are an unknown kind, a known kind with a byte left over and no kind at all.
// All go over one connection, so a bad query must be answered with an error in the reply and must
// not close the connection, unlike a frame that does not decode.
TEST(StandinCluster, ConfigurationQueryOfAnUnknownKindOrWithExtraBytesFails) {
    auto c = cluster::start(1);
    keep_t keep;
    raw_client client(c->node(0).endpoint());
    for (auto request : {carrier_request(23, {4}, 0, keep), carrier_request(23, {2, 0}, 0, keep),
                         carrier_request(23, {}, 0, keep)}) {
        protocol::message reply;
        ASSERT_TRUE(client.exchange(request, reply));
        ASSERT_EQ(reply.index(), 10u);
        EXPECT_TRUE(std::get<chord::chord_carrier_reply>(reply).result.error.failed());
    }
}

TEST(StandinCluster, HandlersCanBeAddedAndRemovedByMessageId) {
    auto c = cluster::start(1);
    c->node(0).handlers().set(500, [](carrier_call& call) {
        carrier_answer a;
        std::uint8_t b = 0;
        serialization::read_u8(call.fields, b);
        // The sum is done in int, so doubling does not wrap at 255; the request's byte 21 gives
        // 42.
        a.value = b * 2;
        a.content = {'o', 'k'};
        return a;
    });
    keep_t keep;
    raw_client client(c->node(0).endpoint());
    protocol::message reply;
    ASSERT_TRUE(client.exchange(carrier_request(500, {21}, 0, keep), reply));
    const auto& r = std::get<chord::chord_carrier_reply>(reply).result;
    EXPECT_EQ(r.value, 42);
    EXPECT_EQ(std::string(r.content_bytes().begin(), r.content_bytes().end()), "ok");

    // An empty function removes the handler, after which the id is answered like one that was
    // never set. The first exchange has completed by now, so the change applies to the next frame.
    c->node(0).handlers().set(500, {});
    protocol::message again;
    ASSERT_TRUE(client.exchange(carrier_request(500, {21}, 0, keep), again));
    EXPECT_EQ(std::get<chord::chord_carrier_reply>(again).result.error,
              kernel::make_error(kernel::kernel_error::unknown_message_id));
}

TEST(StandinCluster, LogRecordsEveryFrameInAndOutDecoded) {
    auto c = cluster::start(2);
    keep_t keep;
    {
        raw_client client(c->node(1).endpoint());
        protocol::message reply;
        client.exchange(chord::chord_request_ping{}, reply);
        client.exchange(std::vector{carrier_request(23, {2}, 0, keep), carrier_request(15, {}, 1, keep)},
                        reply);
    }
    EXPECT_EQ(c->node(0).log().size(), 0u);
    const auto entries = c->node(1).log().entries();
    ASSERT_EQ(entries.size(), 4u);
    // Variant indexes of the two round trips: ping 0 answered by arc 13, then request vector 9
    // answered by reply vector 11. A batch counts as one frame, so two requests in it still make
    // one entry each way.
    const int alternatives[] = {0, 13, 9, 11};
    const direction directions[] = {direction::in, direction::out, direction::in, direction::out};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].alternative(), alternatives[i]);
        EXPECT_EQ(entries[i].dir, directions[i]);
        EXPECT_EQ(entries[i].node, 1u);
        EXPECT_EQ(entries[i].connection, entries[0].connection);
    }
    // One logged frame lists the message id of each carrier request in it, in request order,
    // including 15.
    EXPECT_EQ(entries[2].message_ids, (std::vector<std::uint16_t>{23, 15}));
    const auto& logged = std::get<std::vector<chord::chord_carrier_request>>(*entries[2].message);
    EXPECT_EQ(logged[1].client_id, 1u);
    EXPECT_EQ(c->node(1).log().entries(direction::out).size(), 2u);
    c->node(1).log().clear();
    EXPECT_EQ(c->node(1).log().size(), 0u);
}

TEST(StandinCluster, ALongSessionsLogKeepsEveryEntryButBoundsTheBytesItHolds) {
    // Replies of 1 MiB each, 48 of them: past the bytes the log holds, on one connection.
    constexpr std::size_t reply_bytes = std::size_t{1} << 20;
    constexpr std::size_t requests = 48;
    auto c = cluster::start(1);
    // One buffer serves all replies: the handler captures the shared pointer and hands it out as
    // shared_content, so the node does not build a new megabyte for each answer.
    auto content = std::make_shared<const std::vector<std::uint8_t>>(reply_bytes, std::uint8_t{0x5A});
    c->node(0).handlers().set(500, [content](carrier_call&) {
        carrier_answer a;
        a.shared_content = content;
        return a;
    });
    keep_t keep;
    raw_client client(c->node(0).endpoint());
    std::size_t largest = 0;
    for (std::size_t i = 0; i < requests; ++i) {
        protocol::message reply;
        ASSERT_TRUE(client.exchange(carrier_request(500, {static_cast<std::uint8_t>(i)}, i, keep), reply));
        ASSERT_EQ(std::get<chord::chord_carrier_reply>(reply).result.content_bytes().size(), reply_bytes);
        largest = std::max(largest, client.last_frame().size());
    }
    request_log& log = c->node(0).log();
    // The log is filled by the node's I/O thread, so the test waits until both entries of each of
    // the 48 round trips, 96 in all, are there before it looks at totals.
    ASSERT_TRUE(log.wait_for_size(2 * requests, std::chrono::seconds(5)));
    // Checks the test's own premise: if the session stayed under the limit, the bound on held
    // bytes below would hold even with nothing released.
    EXPECT_GT(requests * largest, request_log::default_held_limit);
    // The newest kept_frames entries keep their bytes even when that exceeds the limit, so the
    // bound allows that many frames of the largest size on top.
    EXPECT_LE(log.held_bytes(), request_log::default_held_limit + request_log::kept_frames * largest);

    // The counts cover the whole session.
    EXPECT_EQ(log.size(), 2 * requests);
    EXPECT_EQ(log.round_trips(), requests);
    EXPECT_EQ(log.round_trips(500), requests);
    EXPECT_EQ(log.round_trips(23), 0u);
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2 * requests);
    std::size_t with_bytes = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const log_entry& e = entries[i];
        // One request is in flight at a time, so entries alternate strictly: even positions are
        // requests (8) and odd ones replies (10).
        EXPECT_EQ(e.dir, i % 2 == 0 ? direction::in : direction::out);
        EXPECT_EQ(e.alternative(), i % 2 == 0 ? 8 : 10);
        if (i % 2 == 0) {
            EXPECT_EQ(e.message_ids, std::vector<std::uint16_t>{500});
        } else {
            EXPECT_GE(e.frame_size, reply_bytes);
        }
        // Bytes and decoded message are released together, so an entry has both or neither.
        // Direction, message ids and frame size remain, which is why they can be checked on every
        // entry.
        EXPECT_EQ(e.bytes != nullptr, e.message.has_value());
        with_bytes += e.bytes ? 1 : 0;
    }
    // The oldest entries let their bytes go; the newest keep theirs, decoded.
    EXPECT_FALSE(entries.front().bytes);
    EXPECT_GE(with_bytes, request_log::kept_frames);
    ASSERT_TRUE(entries.back().message);
    EXPECT_EQ(std::get<chord::chord_carrier_reply>(*entries.back().message).result.content_bytes().size(),
              reply_bytes);
    EXPECT_EQ(std::get<chord::chord_carrier_reply>(*entries.back().message).client_id, requests - 1);
}

TEST(StandinCluster, ConnectionsAreNumberedAndServedIndependently) {
    auto c = cluster::start(1);
    raw_client a(c->node(0).endpoint());
    raw_client b(c->node(0).endpoint());
    protocol::message reply;
    // The connection opened second asks first, so the node must serve it without waiting for the
    // one opened before it.
    ASSERT_TRUE(b.exchange(chord::chord_request_ping{}, reply));
    ASSERT_TRUE(a.exchange(chord::chord_request_ping{}, reply));
    const auto in = c->node(0).log().entries(direction::in);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_NE(in[0].connection, in[1].connection);
    EXPECT_EQ(c->node(0).connections_accepted(), 2u);
}

TEST(StandinCluster, StopClosesOpenConnections) {
    auto c = cluster::start(1);
    raw_client client(c->node(0).endpoint());
    protocol::message reply;
    // The answered ping proves that the connection was accepted and being served before the stop,
    // so the close seen afterwards comes from stop().
    ASSERT_TRUE(client.exchange(chord::chord_request_ping{}, reply));
    c->stop();
    EXPECT_TRUE(client.closed_by_peer());
}

TEST(StandinCluster, SpreadIdsAreDistinctAndInRingOrder) {
    const auto ids = cluster::spread_ids(5);
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_TRUE(cluster::id_before(ids[i - 1], ids[i]));
    // The order is strict: an id does not come before itself, as sorting by it requires.
    EXPECT_FALSE(cluster::id_before(ids[0], ids[0]));
    // Byte 31 outranks byte 0.
    EXPECT_TRUE(cluster::id_before(id_with_top(0, 0xFF), id_with_top(1, 0)));
}

}  // namespace
}  // namespace mvl::testing::cluster_test

namespace mvl::testing::cluster_test {
namespace {

TEST(StandinCluster, ANodeThatGoesDownRefusesConnectionsUntilItComesUp) {
    auto c = cluster::start(2);
    raw_client open_before(c->node(1).endpoint());
    c->node(1).go_down();
    EXPECT_TRUE(open_before.closed_by_peer());
    // go_down() waits for the I/O thread, so the refusal can be expected as soon as it returns,
    // with no retry or delay.
    EXPECT_THROW(raw_client refused(c->node(1).endpoint()), boost::system::system_error);
    raw_client other(c->node(0).endpoint());
    protocol::message reply;
    EXPECT_TRUE(other.exchange(chord::chord_request_ping{}, reply));

    // Read after the refused attempt, so that attempt is outside the comparison and only the
    // connection opened after come_up() may add to the count.
    const std::size_t accepted = c->node(1).connections_accepted();
    c->node(1).come_up();
    c->node(1).come_up();  // already listening: nothing changes
    raw_client again(c->node(1).endpoint());
    ASSERT_TRUE(again.exchange(chord::chord_request_ping{}, reply));
    EXPECT_EQ(c->node(1).connections_accepted(), accepted + 1);
}

TEST(StandinCluster, ANodeThatIsDownKeepsItsPortFromOtherPrograms) {
    auto c = cluster::start(1);
    c->node(0).go_down();
    // Another program binding the port (as a test cluster picking ports would) is refused, so it
    // can neither answer in the node's place nor keep the node from coming up.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket other(io);
    // A socket must be open before it can bind, and the protocol is taken from the node's endpoint
    // so that both compete for the same kind of address. No address reuse option is set.
    other.open(c->node(0).endpoint().protocol());
    boost::system::error_code ec;
    other.bind(c->node(0).endpoint(), ec);
    EXPECT_EQ(ec, boost::asio::error::address_in_use);
    // The port is held yet nobody accepts on it: a client is refused although the address is still
    // in use.
    EXPECT_THROW(raw_client refused(c->node(0).endpoint()), boost::system::system_error);
    c->node(0).come_up();
    raw_client again(c->node(0).endpoint());
    protocol::message reply;
    EXPECT_TRUE(again.exchange(chord::chord_request_ping{}, reply));
}

}  // namespace
}  // namespace mvl::testing::cluster_test

namespace mvl::testing::cluster_test {
namespace {

TEST(StandinCluster, PipelinedRequestsOnManyConnectionsAreAnsweredInOrder) {
    auto c = cluster::start(3);
    constexpr int connections = 8;
    constexpr int requests = 100;
    // Sized before the threads start, so each thread appends only to its own element and no lock
    // is needed.
    std::vector<std::vector<std::uint32_t>> counters(connections);
    std::vector<std::thread> threads;
    for (int t = 0; t < connections; ++t)
        threads.emplace_back([&, t] {
            // The eight connections spread as 3, 3 and 2 over nodes 0, 1 and 2, so nodes serve
            // several clients at once while all draw from one shared counter.
            raw_client client(c->node(t % 3).endpoint());
            // All requests first, then all replies: the node must keep them in order.
            for (int i = 0; i < requests; ++i)
                client.send(protocol::message{chord::chord_request_timestamp{}});
            for (int i = 0; i < requests; ++i) {
                const received r = client.receive();
                // A failure just ends the thread; its list then stays short of 100, and the size
                // check after the join reports it on the main thread.
                if (r.status != receive_status::frame) return;
                serialization::input_stream in(r.bytes.data(), r.bytes.size());
                protocol::message m;
                if (protocol::read_message(in, m) || m.index() != 12) return;
                counters[t].push_back(std::get<mvl::uuid>(m).counter);
            }
        });
    for (auto& th : threads) th.join();
    std::set<std::uint32_t> all;
    for (const auto& mine : counters) {
        ASSERT_EQ(mine.size(), static_cast<std::size_t>(requests));
        // Replies out of order on one connection would show as a falling counter. Equal neighbours
        // would pass here, but the set below drops duplicates and must still reach 8 * 100 = 800.
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
        all.insert(mine.begin(), mine.end());
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(connections * requests));
}

}  // namespace
}  // namespace mvl::testing::cluster_test
