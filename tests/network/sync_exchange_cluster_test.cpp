// The synchronous road (pool, connect, handshake, frames, retry) against stand-in nodes.
#include <gtest/gtest.h>

#include "client/network/connection_error.h"
#include "client/network/loopback_node_testing.h"
#include "client/network/sync_requester.h"
#include "client/wire/carrier_payload.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/util/format_scaled.h"
#include "tests/cluster/cluster.h"
#include "tests/support/secure_user.h"

namespace sync_exchange_cluster_test {

using namespace mvl;
using namespace mvl::network;
using mvl::network::testing::bytes;
using mvl::network::testing::log_capture;
using mvl::testing::fault_trigger;

// Faults armed on this alternative wait for a carrier message, so they need no count of the frames
// that went before it.
constexpr std::uint8_t carrier_alternative = 8;
constexpr std::uint16_t configuration_message = 23;

using mvl::testing::secure_user;

// The order of the members matters: the pool is built on the loop and the requester on the pool,
// and destruction runs in reverse, so neither outlives what it uses.
struct road {
    event_loop loop{"clibroker", 1};
    client_pool pool;
    sync_requester requester{pool};
    explicit road(const client_settings& settings) : pool("sync", loop, settings) {}
};

client_settings plain_settings(std::uint64_t timeout_ms = 5'000) {
    client_settings s;
    s.timeout_ms = timeout_ms;
    return s;
}

client_settings secure_settings(const secure_user& u) {
    return u.settings();
}

TEST(ClusterSyncExchange, ConfigurationQueriesReadTheNodeConfiguration) {
    // Pairs of configured and expected factor. 4 and 2 come back as they are, while 5 and 0 are
    // not accepted and turn into 1.
    const std::pair<std::uint32_t, std::uint32_t> factors[] = {{4, 4}, {5, 1}, {0, 1}, {2, 2}};
    for (const bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "plain");
        // Created in both passes but used in the sealed one only, where node and client must take
        // their keys from the same user.
        secure_user user;
        mvl::testing::cluster_options options;
        if (sealed) options.security = user.node;
        auto cluster = mvl::testing::cluster::start(1, options);
        auto& node = cluster->node(0);
        node.configuration().local.network.max_in_buffer_size = 123'456'789;
        node.configuration().local.network.profile_performance = true;
        road r(sealed ? secure_settings(user) : plain_settings());
        // The setting changes between queries on a running node, so each answer has to reflect the
        // configuration at the time of the query and not a value kept from before.
        for (const auto& [configured, expected] : factors) {
            // A new capture per pair, so the warning logged for 5 cannot satisfy the check for
            // another value.
            log_capture logs;
            node.configuration().global.cluster.replication_factor = configured;
            auto [ec, factor] = r.requester.get_replication_factor(node.info());
            ASSERT_FALSE(ec) << ec.message();
            EXPECT_EQ(factor, expected);
            // The comparison works both ways: the warning must appear for 5 and 0 and must be
            // absent for 4 and 2.
            EXPECT_EQ(logs.contains("invalid replication factor received " + std::to_string(configured) +
                                    ", setting to 1"),
                      configured != expected);
        }
        auto [size_error, size] = r.requester.get_buffer_max_size(node.info());
        ASSERT_FALSE(size_error) << size_error.message();
        EXPECT_EQ(size, 123'456'789u);
        auto [profiling_error, profiling] = r.requester.get_profiling(node.info());
        ASSERT_FALSE(profiling_error);
        EXPECT_TRUE(profiling);
        // Every query went over the one pooled connection, sealed when the session is.
        EXPECT_EQ(node.connections_accepted(), 1u);
        // Six queries have run one after another, and each gave the connection back, so one idle
        // connection is left.
        EXPECT_EQ(r.pool.idle_count(node.endpoint()), 1u);
    }
}

TEST(ClusterSyncExchange, HandshakeWithTheWrongKeysOrMarkerFails) {
    struct row {
        const char* name;
        // Changes one side's view of the shared secrets. The marker case alters the node's copy,
        // the other two alter what the client presents.
        std::function<void(secure_user&)> spoil;
        bool refused_by_node;
    };
    const row rows[] = {
        {"changed marker", [](secure_user& u) { u.node.marker[3] ^= 1; }, false},
        {"other cluster key",
         [](secure_user& u) {
             // The client gets the public key of an unrelated pair while the node keeps its own,
             // so the node cannot open what the client seals.
             crypto::key_pair other;
             crypto::generate_key_pair(other);
             u.cluster_key.assign(other.public_key.key.begin(), other.public_key.key.end());
         },
         true},
        {"unknown user", [](secure_user& u) { u.security.user_name = "erin"; }, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        secure_user user;
        // Has to run before the node's options and the client's settings are taken from the user;
        // a later change would not reach them.
        r.spoil(user);
        mvl::testing::cluster_options options;
        options.security = user.node;
        auto cluster = mvl::testing::cluster::start(1, options);
        road client(secure_settings(user));
        auto [ec, factor] = client.requester.get_replication_factor(cluster->node(0).info());
        // The node refuses a request it cannot open by closing the connection, which the secured
        // road reports as the handshake's own closure; a reply that does not authenticate is the
        // client's own refusal.
        if (r.refused_by_node) {
            EXPECT_EQ(ec, mvl::network::handshake_closed()) << ec.message();
        } else {
            EXPECT_EQ(ec, crypto::make_error(crypto::crypto_error::authentication_failed)) << ec.message();
        }
        // A connection whose handshake failed must not be pooled, or a later request would pick it
        // up without a session.
        EXPECT_EQ(client.pool.idle_count(cluster->node(0).endpoint()), 0u);
    }
}

TEST(ClusterSyncExchange, ReplyInPiecesOfFiveBytesIsFramed) {
    auto cluster = mvl::testing::cluster::start(1);
    auto& node = cluster->node(0);
    // 3 differs from the fallback of 1, so a badly assembled reply cannot pass as a correct one.
    node.configuration().global.cluster.replication_factor = 3;
    // The reply arrives five bytes at a time, so the client has to keep reading across many pieces
    // before it has a whole frame.
    node.faults().pieces(5, fault_trigger::on_alternative(carrier_alternative));
    road r(plain_settings());
    auto [ec, factor] = r.requester.get_replication_factor(node.info());
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(factor, 3u);
    // No fault is left armed, which proves that the reply really was cut up and the test did not
    // pass on an ordinary one.
    EXPECT_EQ(node.faults().armed(), 0u);
}

TEST(ClusterSyncExchange, FrameAtTheInputLimitIsAcceptedAndOneMoreByteIsNot) {
    constexpr std::uint64_t limit = 4096;
    // 4096 bytes must pass and 4097 must fail, which pins the limit as inclusive.
    for (const std::uint64_t size : {limit, limit + 1}) {
        SCOPED_TRACE(size);
        auto cluster = mvl::testing::cluster::start(1);
        auto& node = cluster->node(0);
        node.faults().frame_size(size, fault_trigger::on_alternative(carrier_alternative));
        client_settings settings = plain_settings();
        settings.input_size_limit = limit;
        road r(settings);
        log_capture logs(log::level::warning);
        auto [ec, factor] = r.requester.get_profiling(node.info());
        if (size == limit) {
            EXPECT_FALSE(ec) << ec.message();
        } else {
            EXPECT_EQ(ec, make_error(network_error::input_buffer_too_small));
            EXPECT_TRUE(logs.contains("3 received a " + util::format_scaled(limit + 1, 1024, "B") +
                                      " request - the configured maximum is " +
                                      util::format_scaled(limit, 1024, "B")));
            // The oversized frame was refused, so its bytes may still be in the stream. Reusing
            // the connection would read them as the start of the next reply.
            EXPECT_EQ(r.pool.idle_count(node.endpoint()), 0u);
        }
    }
}

TEST(ClusterSyncExchange, SilentNodeTimesOutWithinTheClientTimeout) {
    auto cluster = mvl::testing::cluster::start(1);
    auto& node = cluster->node(0);
    node.faults().silence(fault_trigger::on_alternative(carrier_alternative));
    // 200 ms in place of the default five seconds keeps the test short, as the node will not
    // answer at all.
    road r(plain_settings(200));
    auto [ec, factor] = r.requester.get_replication_factor(node.info());
    EXPECT_EQ(ec, boost::system::errc::timed_out) << ec.message();
    // The reply is still owed on this connection. If it were pooled, a late answer could be taken
    // for the reply to the next request.
    EXPECT_EQ(r.pool.idle_count(node.endpoint()), 0u);
}

TEST(ClusterSyncExchange, PooledConnectionClosedByTheNodeIsRetriedOnceForAReadOnly) {
    const bytes payload_write{0x64, 0, 0};  // a message id the node does not know: it fails, but answers
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "read" : "write");
        auto cluster = mvl::testing::cluster::start(1);
        auto& node = cluster->node(0);
        road r(plain_settings());
        // Opens the connection and leaves it in the pool. This query is the first frame, so the
        // request under test becomes the second, the one the node drops.
        ASSERT_FALSE(r.requester.get_profiling(node.info()).first);
        ASSERT_EQ(r.pool.idle_count(node.endpoint()), 1u);
        // The node drops the pooled connection at its second frame, without answering.
        node.faults().close_on_frame(2);
        boost::system::error_code ec;
        if (read) {
            ec = r.requester.get_profiling(node.info()).first;
        } else {
            // Built by hand because the requester's query helpers used here are reads; the payload
            // kind is what marks this request as a write.
            chord::chord_carrier_request request;
            request.flag = 1;
            request.payload_kind = mvl::client::payload_writes;
            request.payload = payload_write;
            protocol::message reply;
            ec = r.requester.request(node.endpoint(), "client request", protocol::message(request), reply)
                     .error;
        }
        // The read succeeds on a second connection, which then goes back to the pool: two
        // accepted, one idle. The write reports its error after one connection and leaves none
        // idle, since the client cannot know whether the node had already applied it.
        EXPECT_EQ(!ec, read) << ec.message();
        EXPECT_EQ(node.connections_accepted(), read ? 2u : 1u);
        EXPECT_EQ(r.pool.idle_count(node.endpoint()), read ? 1u : 0u);
    }
}

TEST(ClusterSyncExchange, AnotherAlternativeThanACarrierReplyIsUnexpected) {
    auto cluster = mvl::testing::cluster::start(1);
    auto& node = cluster->node(0);
    // The node answers the configuration query with a well-formed message of another kind, so
    // framing succeeds and the refusal comes from the check on the reply's type.
    node.faults().wrong_alternative(12, fault_trigger::on_message(configuration_message));
    road r(plain_settings());
    auto [ec, factor] = r.requester.get_replication_factor(node.info());
    EXPECT_EQ(ec, chord::make_error(chord::chord_error::unexpected_reply));
    // A connection that delivered an unexpected reply is dropped, even though the frame itself was
    // read completely.
    EXPECT_EQ(r.pool.idle_count(node.endpoint()), 0u);
}

}  // namespace sync_exchange_cluster_test
