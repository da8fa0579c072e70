// One asynchronous exchange with a stand-in node, below the grouped requests: connect (with the
// handshake when the session is secure), framing, decode, and what becomes of the client.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "client/network/async_exchange.h"
#include "client/network/loopback_node_testing.h"
#include "runtime/errors/layer_categories.h"
#include "tests/cluster/cluster.h"
#include "tests/support/secure_user.h"

namespace async_exchange_cluster_test {

using namespace mvl;
using namespace mvl::network;
using mvl::network::testing::log_capture;
using mvl::testing::fault_trigger;

constexpr std::uint8_t ping_alternative = 0;

struct outcome {
    boost::system::error_code error;
    int alternative = -1;
    std::size_t payload_bytes = 0;
};

struct async_road {
    event_loop loop{"clibroker", 1};
    client_pool pool;
    explicit async_road(const client_settings& s) : pool("async", loop, s) { loop.start(); }
    ~async_road() {
        if (loop.running()) loop.stop();
    }

    // One ping through async_request; the completion answers `accept`.
    outcome ping(const tcp_endpoint& endpoint, bool with_slot = true, boost::system::error_code accept = {}) {
        auto [c, ec] = pool.get(endpoint, "async test");
        EXPECT_FALSE(ec);
        auto done = std::make_shared<std::promise<outcome>>();
        auto slot = with_slot ? make_reply_slot() : nullptr;
        auto completion = make_completion([done, slot, accept](operation_result r) {
            outcome o;
            o.error = r.error;
            if (slot && !r.error) o.alternative = static_cast<int>(slot->index());
            if (r.payload) o.payload_bytes = r.payload->size();
            done->set_value(o);
            return accept;
        });
        async_request(pool, c,
                      make_query(protocol::message(chord::chord_request_ping{}), {}, completion, slot));
        auto future = done->get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return future.get();
    }
};

using mvl::testing::secure_user;

TEST(AsyncExchange, PlainExchangeDecodesTheReplyAndPoolsTheClient) {
    auto cluster = mvl::testing::cluster::start(1);
    async_road road{client_settings{}};
    const auto endpoint = cluster->node(0).endpoint();
    const outcome o = road.ping(endpoint);
    ASSERT_FALSE(o.error) << o.error.message();
    EXPECT_EQ(o.alternative, 13);  // a node answers a ping with its arc
    // The client goes back after the completion; the next ping reuses the connection.
    for (int i = 0; i < 200 && road.pool.idle_count(endpoint) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(road.ping(endpoint).error);
    EXPECT_EQ(cluster->node(0).connections_accepted(), 1u);
}

// The caller's query is the one exchanged, not a copy of it: while its completion runs, what the
// query keeps alive is held by the query alone beside the test.
TEST(AsyncExchange, TheCallersQueryIsExchangedAsItIs) {
    auto cluster = mvl::testing::cluster::start(1);
    async_road road{client_settings{}};
    auto [c, ec] = road.pool.get(cluster->node(0).endpoint(), "async test");
    ASSERT_FALSE(ec);
    const auto kept = std::make_shared<int>(1);
    auto done = std::make_shared<std::promise<long>>();
    auto completion = make_completion([done, weak = std::weak_ptr<int>(kept)](operation_result r) {
        done->set_value(r.error ? -1 : weak.use_count());
        return boost::system::error_code();
    });
    // Made in a statement of its own: the keep-alive list the call is given is a temporary, which
    // would hold `kept` too until the sending statement ends, and the reply may come before that.
    auto query =
        make_query(protocol::message(chord::chord_request_ping{}), {kept}, completion, make_reply_slot());
    async_request(road.pool, c, std::move(query));
    auto future = done->get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(future.get(), 2);
}

TEST(AsyncExchange, SecureSessionHandshakesAndExchangesSealedFrames) {
    secure_user user;
    mvl::testing::cluster_options options;
    options.security = user.node;
    auto cluster = mvl::testing::cluster::start(1, options);
    async_road road(user.settings());
    const outcome o = road.ping(cluster->node(0).endpoint());
    ASSERT_FALSE(o.error) << o.error.message();
    EXPECT_EQ(o.alternative, 13);  // a node answers a ping with its arc
    const auto in = cluster->node(0).log().entries(mvl::testing::direction::in);
    ASSERT_EQ(in.size(), 2u);  // the handshake, then the ping
    EXPECT_TRUE(in[1].sealed);
}

TEST(AsyncExchange, HandshakeWhoseReplyFailsTheCheckIsRefused) {
    secure_user user;
    user.node.marker[3] ^= 1;
    mvl::testing::cluster_options options;
    options.security = user.node;
    auto cluster = mvl::testing::cluster::start(1, options);
    async_road road(user.settings());
    log_capture logs;
    const outcome o = road.ping(cluster->node(0).endpoint());
    EXPECT_EQ(o.error, crypto::make_error(crypto::crypto_error::authentication_failed)) << o.error.message();
    EXPECT_TRUE(logs.contains("could not asynchronously connect"));
    EXPECT_EQ(road.pool.idle_count(cluster->node(0).endpoint()), 0u);
}

TEST(AsyncExchange, RefusedConnectIsReportedWithoutHandshake) {
    auto cluster = mvl::testing::cluster::start(1);
    const auto endpoint = cluster->node(0).endpoint();
    cluster->node(0).go_down();
    async_road road{client_settings{}};
    log_capture logs;
    const outcome o = road.ping(endpoint);
    EXPECT_EQ(o.error, boost::asio::error::connection_refused) << o.error.message();
    EXPECT_TRUE(logs.contains("- cannot open connection: "));
    EXPECT_TRUE(logs.contains("context async test could not asynchronously connect: "));
}

TEST(AsyncExchange, FramingAndLimitsOfTheReply) {
    struct row {
        const char* name;
        std::function<void(mvl::testing::fault_script&)> fault;
        boost::system::error_code error;
        const char* line;
    };
    const row rows[] = {
        {"pieces of five bytes",
         [](auto& f) { f.pieces(5, fault_trigger::on_alternative(ping_alternative)); },
         {},
         nullptr},
        {"above the limit",
         [](auto& f) { f.frame_size(5'000, fault_trigger::on_alternative(ping_alternative)); },
         make_error(network_error::input_buffer_too_small), "the configured maximum is"},
        {"closed by the node",
         [](auto& f) { f.close_on_frame(1, fault_trigger::on_alternative(ping_alternative)); },
         make_error(network_error::closed_by_peer), "gracefully closed by peer"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto cluster = mvl::testing::cluster::start(1);
        r.fault(cluster->node(0).faults());
        client_settings s;
        s.input_size_limit = 4'000;
        async_road road(s);
        log_capture logs;
        const outcome o = road.ping(cluster->node(0).endpoint());
        EXPECT_EQ(o.error, r.error) << o.error.message();
        if (r.line != nullptr) {
            EXPECT_TRUE(logs.contains(r.line));
            EXPECT_TRUE(
                logs.contains("did not return client async test because we could not receive the data: "));
        }
    }
}

TEST(AsyncExchange, QueryWithoutSlotGetsTheFrameAndARefusingCompletionKeepsTheClientOut) {
    auto cluster = mvl::testing::cluster::start(1);
    async_road road{client_settings{}};
    const auto endpoint = cluster->node(0).endpoint();
    const outcome raw = road.ping(endpoint, false);
    ASSERT_FALSE(raw.error);
    EXPECT_GT(raw.payload_bytes, 12u);
    EXPECT_EQ(raw.alternative, -1);

    async_road refusing{client_settings{}};
    log_capture logs;
    const outcome o = refusing.ping(endpoint, true, chord::make_error(chord::chord_error::logic_error));
    EXPECT_FALSE(o.error);
    refusing.loop.stop();  // whatever the loop still had to do is done
    EXPECT_EQ(refusing.pool.idle_count(endpoint), 0u);
    EXPECT_TRUE(logs.contains("because completion notification failed (replay)"));
}

}  // namespace async_exchange_cluster_test
