// Grouped requests on a ring of stand-in nodes: the node order, the waits and aborts, and the
// acceptance of every node's answer on the grouped and the single-node roads; the waits share one
// deadline for the whole call.
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <functional>
#include <future>
#include <set>

#include "client/api/translate_error.h"
#include "client/network/loopback_node_testing.h"
#include "client/requests/grouped_requests.h"
#include "runtime/errors/layer_categories.h"
#include "tests/road/road_testing.h"

namespace grouped_requests_cluster_test {

using namespace mvl;
using mvl::network::testing::log_capture;
using mvl::road_testing::add_step_request;
using mvl::road_testing::connected_ring;
using mvl::testing::fault_trigger;

constexpr std::uint8_t batch_alternative = 9;

// Records how many replies each node group handed to it.
struct counting_policy {
    std::mutex mutex;
    std::size_t replies = 0;
    boost::system::error_code decode_replies(const client::node_group&,
                                             std::span<const chord::chord_carrier_reply> r) {
        const std::lock_guard lock(mutex);
        replies += r.size();
        for (const auto& one : r)
            if (one.result.error.failed()) return one.result.error;
        return {};
    }
};

// One entry on every node of the ring, each request a write unless told otherwise.
client::request_state state_on_every_node(connected_ring& ring,
                                          std::uint64_t kind = client::payload_writes_entry) {
    client::request_state state(ring.token.copy(), {});
    for (std::size_t i = 0; i < ring.cluster->size(); ++i) add_step_request(state, ring.alias_on(i), 1, kind);
    return state;
}

// One request to every node, so that each has a pooled connection, node 1's idle again.
bool pool_connections(connected_ring& ring, counting_policy& policy) {
    auto state = state_on_every_node(ring);
    return client::run_batch(ring.handle(), state, policy) == MVL_SUCCESS && ring.wait_idle(1);
}

TEST(GroupedRequests, EveryNodeGetsOneMessageAndThePolicyAllReplies) {
    connected_ring ring(3);
    client::request_state state(ring.token.copy(), {});
    for (std::size_t i = 0; i < 3; ++i) {
        add_step_request(state, ring.alias_on(i, "a"));
        add_step_request(state, ring.alias_on(i, "b"));
    }
    counting_policy policy;
    EXPECT_EQ(client::run_batch(ring.handle(), state, policy), MVL_SUCCESS);
    EXPECT_EQ(policy.replies, 6u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(ring.batches_received(i), 1u) << "node " << i;
}

TEST(GroupedRequests, EntriesOfOneNodeOnALargerRingReachThatNodeAlone) {
    connected_ring ring(3);
    client::request_state state(ring.token.copy(), {});
    add_step_request(state, ring.alias_on(2, "a"));
    add_step_request(state, ring.alias_on(2, "b"));
    counting_policy policy;
    EXPECT_EQ(client::run_batch(ring.handle(), state, policy), MVL_SUCCESS);
    EXPECT_EQ(policy.replies, 2u);
    EXPECT_EQ(ring.batches_received(0) + ring.batches_received(1), 0u);
    EXPECT_EQ(ring.batches_received(2), 1u);
    // Not the single-node road: the node's group is left as it was.
    EXPECT_EQ(state.groups.front().entry_names.size(), 2u);
}

TEST(GroupedRequests, NoEntriesTouchNoNode) {
    connected_ring ring(3);
    client::request_state state(ring.token.copy(), {});
    counting_policy policy;
    EXPECT_EQ(client::run_batch(ring.handle(), state, policy), MVL_SUCCESS);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(ring.cluster->node(i).log().size(), 0u);
}

TEST(GroupedRequests, PooledConnectionResetByTheNodeIsReplayedOnce) {
    connected_ring ring(3);
    counting_policy policy;
    ASSERT_TRUE(pool_connections(ring, policy));
    // The pooled connection to node 1 is closed on its next frame, unanswered; the requests
    // only read, so the node cannot have changed anything and they may go again.
    ring.cluster->node(1).faults().close_on_frame(2, fault_trigger::on_alternative(batch_alternative));
    log_capture logs;
    auto again = state_on_every_node(ring, client::payload_reads_entry);
    EXPECT_EQ(client::run_batch(ring.handle(), again, policy), MVL_SUCCESS);
    EXPECT_EQ(policy.replies, 6u);
    EXPECT_EQ(ring.batches_received(1), 3u);  // first, the reset one, the replay
    EXPECT_FALSE(logs.contains("because we got an error"));

    // Reset again, and the replay's connection too: the request fails, after one replay only.
    ASSERT_TRUE(ring.wait_idle(1));
    ring.cluster->node(1).faults().close_on_frame(1, fault_trigger::on_alternative(batch_alternative, 2));
    auto third = state_on_every_node(ring, client::payload_reads_entry);
    const mvl_error_t status = client::run_batch(ring.handle(), third, policy);
    EXPECT_EQ(status,
              api::translate_error(network::make_error(network::network_error::closed_by_peer), 0xE0000000u));
    EXPECT_EQ(logs.count("because we got an error (replay)"), 1u);
    EXPECT_EQ(ring.batches_received(1), 5u);
}

// A write wholly written on a pooled connection that the node then closes may have been
// stored: it fails, and is never sent again.
TEST(GroupedRequests, WriteWhollySentOnAPooledConnectionIsNotReplayed) {
    connected_ring ring(3);
    counting_policy policy;
    ASSERT_TRUE(pool_connections(ring, policy));
    ring.cluster->node(1).faults().close_on_frame(2, fault_trigger::on_alternative(batch_alternative));
    log_capture logs;
    auto again = state_on_every_node(ring);
    EXPECT_EQ(client::run_batch(ring.handle(), again, policy),
              api::translate_error(network::make_error(network::network_error::closed_by_peer), 0xE0000000u));
    EXPECT_EQ(ring.batches_received(1), 2u);  // the first, the closed one; no replay
    EXPECT_FALSE(logs.contains("(replay)"));
}

// The node closes a pooled connection while it is idle: the pool sees the end of file before
// reuse, so the next write goes once, on a fresh connection, and succeeds.
TEST(GroupedRequests, ConnectionClosedWhileIdleIsNotReusedAndTheWriteGoesOnce) {
    connected_ring ring(3);
    counting_policy policy;
    ASSERT_TRUE(pool_connections(ring, policy));
    const std::size_t accepted = ring.cluster->node(1).connections_accepted();
    ring.cluster->node(1).go_down();
    ring.cluster->node(1).come_up();
    log_capture logs(log::level::debug);
    auto again = state_on_every_node(ring);
    EXPECT_EQ(client::run_batch(ring.handle(), again, policy), MVL_SUCCESS);
    EXPECT_EQ(ring.batches_received(1), 2u);
    EXPECT_EQ(ring.cluster->node(1).connections_accepted(), accepted + 1);
    EXPECT_TRUE(logs.contains("dropping a stale idle client"));
    // Nothing went over the dead connection.
    EXPECT_FALSE(logs.contains("could not receive the data"));
}

// The pooled connection is reset and the replay's node then stays silent: the time-out aborts the
// replay itself, so the request ends with the abort rather than waiting out a second bound.
TEST(GroupedRequests, TimeOutAbortsTheReplayThatCarriesTheRequest) {
    connected_ring ring(3, 1'000);
    counting_policy policy;
    ASSERT_TRUE(pool_connections(ring, policy));
    auto& faults = ring.cluster->node(1).faults();
    faults.close_on_frame(2, fault_trigger::on_alternative(batch_alternative));
    // Fires on the reset frame too, where the close wins, then on the replay's frame.
    faults.silence(fault_trigger::on_alternative(batch_alternative, 2));
    log_capture logs;
    auto again = state_on_every_node(ring, client::payload_reads_entry);
    EXPECT_EQ(client::run_batch(ring.handle(), again, policy),
              api::translate_error(boost::asio::error::operation_aborted, 0xE0000000u));
    EXPECT_EQ(ring.batches_received(1), 3u);
    EXPECT_FALSE(logs.contains("gave up waiting"));
    EXPECT_TRUE(logs.contains("because we got an error (replay)"));
}

TEST(GroupedRequests, FailureOnAFreshConnectionIsNotReplayed) {
    connected_ring ring(3);
    ring.cluster->node(2).faults().close_on_frame(1, fault_trigger::on_alternative(batch_alternative));
    auto state = state_on_every_node(ring);
    counting_policy policy;
    log_capture logs;
    EXPECT_NE(client::run_batch(ring.handle(), state, policy), MVL_SUCCESS);
    EXPECT_EQ(ring.batches_received(2), 1u);
    EXPECT_TRUE(logs.contains("did not return client grouped requests on ring because we got an error: "));
    EXPECT_FALSE(logs.contains("(replay)"));
}

TEST(GroupedRequests, SilentNodeIsAbortedAfterTheTimeOutWhileTheOthersAreAwaited) {
    connected_ring ring(3, 1'000);
    ring.cluster->node(0).faults().silence(fault_trigger::on_alternative(batch_alternative));
    auto state = state_on_every_node(ring);
    ASSERT_FALSE(client::group_entries_by_node(state));
    counting_policy policy;
    const auto ec = client::dispatch_batch(ring.handle(), state, policy);
    // The abort closes the socket under the pending read, which ends as aborted.
    EXPECT_EQ(ec, boost::asio::error::operation_aborted) << ec.message();
    EXPECT_EQ(policy.replies, 2u);  // both other nodes answered and were decoded
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(ring.batches_received(i), 1u);
}

TEST(GroupedRequests, FirstFailureInTheListedOrderWins) {
    connected_ring ring(3);
    // Node 0 answers one reply short, node 2 answers with a single success reply.
    ring.cluster->node(0).faults().reply_count(-1, fault_trigger::on_alternative(batch_alternative, -1));
    ring.cluster->node(2).faults().wrong_alternative(10,
                                                     fault_trigger::on_alternative(batch_alternative, -1));
    const auto corrupted = network::make_error(network::network_error::corrupted_data);
    const auto invalid = chord::make_error(chord::chord_error::unexpected_reply);
    const auto nodes = ring.cluster->ring();
    auto info = [&](std::size_t i) { return ring.cluster->node(i).info(); };
    const struct {
        std::vector<std::size_t> order;
        boost::system::error_code expected;
    } cases[] = {
        {{0, 1, 2}, corrupted},
        {{2, 1, 0}, invalid},
        {{1, 2, 0}, invalid},
        {{1, 0, 2}, corrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.order));
        auto state = state_on_every_node(ring);
        ASSERT_FALSE(client::group_entries_by_node(state));
        std::vector<chord::node_info> targets;
        for (std::size_t i : c.order) targets.push_back(info(i));
        counting_policy policy;
        EXPECT_EQ(client::send_grouped_requests(ring.handle(), state, targets, policy), c.expected);
        EXPECT_EQ(policy.replies, 1u);  // only node 1 reached the policy
    }
}

TEST(GroupedRequests, NodeThatCannotGetAClientAbortsTheStartedOnesAndStopsTheRest) {
    connected_ring ring(3);
    ring.cluster->node(0).faults().silence(fault_trigger::on_alternative(batch_alternative));
    auto state = state_on_every_node(ring);
    ASSERT_FALSE(client::group_entries_by_node(state));
    // Node 1's record has no endpoint: the pool refuses it.
    std::vector<chord::node_info> targets{ring.cluster->node(0).info(), ring.cluster->node(1).info(),
                                          ring.cluster->node(2).info()};
    targets[1].address = chord::endpoint();
    counting_policy policy;
    const auto ec = client::send_grouped_requests(ring.handle(), state, targets, policy);
    EXPECT_EQ(ec, boost::system::errc::invalid_argument) << ec.message();
    // Node 0 was started and then aborted (it never answers, so returning at all shows the abort);
    // whether its batch reached the node before the abort is a race. Node 2 is never started.
    EXPECT_LE(ring.batches_received(0), 1u);
    EXPECT_EQ(ring.batches_received(2), 0u);
}

// The node answers of the acceptance table, on the grouped road (three nodes) and on the
// single-node road, row by row.
TEST(GroupedRequests, AnswersAreAcceptedRowByRow) {
    const auto corrupted = network::make_error(network::network_error::corrupted_data);
    const auto unexpected = chord::make_error(chord::chord_error::unexpected_reply);
    struct row {
        const char* name;
        std::function<void(mvl::testing::fault_script&)> fault;
        boost::system::error_code grouped;
        const char* grouped_log;
        boost::system::error_code single;
        const char* single_log;
    };
    const row rows[] = {
        {"right count", [](auto&) {}, {}, nullptr, {}, nullptr},
        {"one short", [](auto& f) { f.reply_count(-1, fault_trigger::on_alternative(batch_alternative)); },
         corrupted, nullptr, unexpected, "got a reply count of 1 and expected a count of 2"},
        {"one over", [](auto& f) { f.reply_count(1, fault_trigger::on_alternative(batch_alternative)); },
         corrupted, nullptr, unexpected, "got a reply count of 3 and expected a count of 2"},
        {"single success reply",
         [](auto& f) { f.wrong_alternative(10, fault_trigger::on_alternative(batch_alternative)); },
         unexpected, "got an unexpected result from a carrier request", unexpected,
         "error did not get a batched carrier reply"},
        {"result of success",
         [](auto& f) { f.wrong_alternative(16, fault_trigger::on_alternative(batch_alternative)); },
         unexpected, "got an unexpected result from a carrier request", unexpected,
         "error did not get a batched carrier reply"},
        {"node info",
         [](auto& f) { f.wrong_alternative(14, fault_trigger::on_alternative(batch_alternative)); },
         unexpected, "got an unexpected ", unexpected, "error did not get a batched carrier reply"},
        // Node 0 was sent client ids 0 and 1; id 2 is node 1's on the larger ring, none on one node.
        {"another node's client id",
         [](auto& f) { f.client_id(2, fault_trigger::on_alternative(batch_alternative)); }, corrupted,
         "node in error: a reply names a request the node was not sent", corrupted,
         "node in error: a reply names a request the node was not sent"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const std::size_t nodes : {std::size_t{3}, std::size_t{1}}) {
            SCOPED_TRACE(nodes);
            connected_ring ring(nodes);
            r.fault(ring.cluster->node(0).faults());
            client::request_state state(ring.token.copy(), {});
            add_step_request(state, ring.alias_on(0, "a"));
            add_step_request(state, ring.alias_on(0, "b"));
            if (nodes == 3) add_step_request(state, ring.alias_on(1, "c"));
            ASSERT_FALSE(client::group_entries_by_node(state));
            counting_policy policy;
            log_capture logs;
            const auto ec = client::dispatch_batch(ring.handle(), state, policy);
            EXPECT_EQ(ec, nodes == 3 ? r.grouped : r.single) << ec.message();
            const char* line = nodes == 3 ? r.grouped_log : r.single_log;
            if (line != nullptr) {
                EXPECT_TRUE(logs.contains(line)) << line;
            }
            if (nodes == 3) {
                EXPECT_FALSE(logs.contains("got a reply count of"));
            }
        }
    }
}

// The loop is held busy, so the abort of a silent node cannot run: the wait still ends, and the
// exchange that ends afterwards touches nothing the request owned.
TEST(GroupedRequests, WaitAfterAnAbortIsBounded) {
    connected_ring ring(3, 1'000);
    ring.cluster->node(1).faults().silence(fault_trigger::on_alternative(batch_alternative));
    std::promise<void> release;
    {
        auto state = std::make_unique<client::request_state>(state_on_every_node(ring));
        auto policy = std::make_unique<counting_policy>();
        ASSERT_FALSE(client::group_entries_by_node(*state));
        std::vector<chord::node_info> targets{ring.cluster->node(1).info(), ring.cluster->node(0).info(),
                                              ring.cluster->node(2).info()};
        std::shared_future<void> released = release.get_future().share();
        auto& io = ring.handle().broker().loop().io_context();
        const auto ec = [&] {
            client::request_batch batch(ring.handle().broker());
            const auto keep = client::keep_alive_of(*state);
            for (const auto& t : targets) {
                client::node_group* g = client::find_group(*state, t.id);
                EXPECT_FALSE(client::send_node_request(batch, t, client::grouped_requests_label,
                                                       protocol::message(g->carrier_requests), keep, *policy,
                                                       *g));
            }
            ring.cluster->node(2).log().wait_for_size(2, std::chrono::seconds(5));
            ring.cluster->node(0).log().wait_for_size(2, std::chrono::seconds(5));
            boost::asio::post(io, [released] { released.wait(); });
            return client::wait_node_replies(batch.pending, 1'000);
        }();
        EXPECT_EQ(ec, network::make_error(network::network_error::timed_out)) << ec.message();
    }
    // The request state and policy are gone; the aborted exchange now ends on the loop, and
    // closing the handle waits for it.
    release.set_value();
}

// Node 1 never answers, node 2 answers after one and a half time-outs; node 1 is waited for
// first. Waits that each took the time-out from their own start would accept node 2's reply
// (its wait would run from one time-out to two); the call's deadline gives it up with node 1.
TEST(GroupedRequests, WaitsShareOneDeadlineForTheWholeCall) {
    constexpr std::int64_t timeout_ms = 1'000;
    connected_ring ring(3, timeout_ms);
    ring.cluster->node(1).faults().silence(fault_trigger::on_alternative(batch_alternative));
    ring.cluster->node(2).faults().delay(timeout_ms * 3 / 2,
                                         fault_trigger::on_alternative(batch_alternative));
    client::request_state state(ring.token.copy(), {});
    add_step_request(state, ring.alias_on(1));
    add_step_request(state, ring.alias_on(2));
    ASSERT_FALSE(client::group_entries_by_node(state));
    counting_policy policy;
    const std::vector<chord::node_info> targets{ring.cluster->node(1).info(), ring.cluster->node(2).info()};
    client::request_batch batch(ring.handle().broker());
    const auto keep = client::keep_alive_of(state);
    for (const auto& t : targets) {
        client::node_group* g = client::find_group(state, t.id);
        ASSERT_NE(g, nullptr);
        ASSERT_FALSE(client::send_node_request(batch, t, client::grouped_requests_label,
                                               protocol::message(g->carrier_requests), keep, policy, *g));
    }
    const auto ec = client::wait_node_replies(batch.pending, timeout_ms);
    EXPECT_TRUE(ec.failed());
    EXPECT_EQ(policy.replies, 0u) << "node 2's late reply was taken";
    EXPECT_EQ(ring.batches_received(1), 1u);
    EXPECT_EQ(ring.batches_received(2), 1u);
}

}  // namespace grouped_requests_cluster_test
