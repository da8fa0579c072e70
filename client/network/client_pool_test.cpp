/*
 * Drives client_pool against a local peer over real sockets, covering reuse, resets, stale
 * connections, the capacity and the statistics. get() returns new clients unconnected and
 * give_back() drops those, so tests that want a client kept call connect() first. The loop is
 * declared before the pool and its clients, so it is destroyed after them, as their sockets
 * require.
 */
#include "client/network/client_pool.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <functional>
#include <thread>

#include "client/network/loopback_node_testing.h"
#include "runtime/platform/endpoint_text.h"

namespace {

using namespace mvl;
using namespace mvl::network;
using namespace mvl::network::testing;

// Names no epoch, so each pool has its own, and no security, so connect() makes no handshake. The
// two limits differ from each other and from the later 3000 and 4000, so a swapped or missed
// refresh shows.
client_settings pool_settings() {
    client_settings s;
    s.timeout_ms = 5'000;
    s.input_size_limit = 1000;
    s.second_size_limit = 2000;
    return s;
}

TEST(ClientPool, UnspecifiedAddressOrPortZeroCreatesNothing) {
    event_loop loop("clibroker", 1);
    client_pool pool("sync", loop, pool_settings());
    // The first two rows have a valid port and fail on the address alone; the third has a valid
    // address and fails on the port alone.
    const tcp_endpoint rows[] = {{boost::asio::ip::make_address("0.0.0.0"), 2836},
                                 {boost::asio::ip::make_address("::"), 2836},
                                 {boost::asio::ip::make_address("127.0.0.1"), 0}};
    for (const tcp_endpoint& e : rows) {
        auto [c, ec] = pool.get(e, "probe");
        EXPECT_EQ(ec, boost::system::errc::invalid_argument);
        EXPECT_EQ(c, nullptr);
    }
}

TEST(ClientPool, GivenBackClientIsHandedOutAgainWithTheCurrentLimits) {
    loopback_peer peer([](int fd) { read_frame(fd); });
    event_loop loop("clibroker", 1);
    client_pool pool("sync", loop, pool_settings());
    auto [first, ec] = pool.get(peer.endpoint(), "probe");
    ASSERT_FALSE(ec);
    EXPECT_FALSE(first->connected());
    ASSERT_FALSE(first->connect());
    // Kept as a raw pointer because the shared one is reset below, leaving the pool as sole owner.
    // The pool keeps the object alive, so an equal address later means the same client.
    network::client::client* const address = first.get();
    pool.give_back(first);
    first.reset();
    EXPECT_EQ(pool.idle_count(peer.endpoint()), 1u);
    // Changed while the client sits idle with 1000 and 2000, so the new values can reach it only
    // through get().
    pool.set_limits(3000, 4000);
    auto [again, ec2] = pool.get(peer.endpoint(), "probe");
    ASSERT_FALSE(ec2);
    EXPECT_EQ(again.get(), address);
    EXPECT_EQ(again->get_session().input_size_limit, 3000u);
    EXPECT_EQ(again->get_session().second_size_limit, 4000u);
    EXPECT_EQ(pool.idle_count(peer.endpoint()), 0u);
    // A client whose exchange failed (and so was disconnected) is closed, not kept.
    again->disconnect();
    pool.give_back(again);
    EXPECT_EQ(pool.idle_count(peer.endpoint()), 0u);
}

TEST(ClientPool, ResetKeepsNoClientMadeBeforeIt) {
    loopback_peer peer([](int fd) { read_frame(fd); });
    event_loop loop("clibroker", 1);
    client_pool pool("sync", loop, pool_settings());
    // Nothing has been given back yet, so these are two separate new clients of the same
    // generation.
    auto [idle, e1] = pool.get(peer.endpoint(), "idle");
    auto [busy, e2] = pool.get(peer.endpoint(), "busy");
    ASSERT_FALSE(e1 || e2);
    ASSERT_FALSE(idle->connect());
    ASSERT_FALSE(busy->connect());
    pool.give_back(idle);
    // Only bumps the generation: the idle client stays in its queue until the next get() pops and
    // drops it.
    pool.reset();
    EXPECT_FALSE(idle->current());
    // In use during the reset: not kept when given back.
    pool.give_back(busy);
    // Idle during the reset: never handed out again; a new client takes its place.
    auto [next, e3] = pool.get(peer.endpoint(), "next");
    ASSERT_FALSE(e3);
    // The test still holds both old clients, so a new one cannot have been allocated at either
    // address.
    EXPECT_NE(next.get(), idle.get());
    EXPECT_NE(next.get(), busy.get());
    EXPECT_FALSE(next->connected());
    EXPECT_TRUE(next->current());
    ASSERT_FALSE(next->connect());
    pool.give_back(next);
    auto [again, e4] = pool.get(peer.endpoint(), "again");
    // A client made after the reset is pooled as usual, so the reset affects only the older ones.
    EXPECT_EQ(again.get(), next.get());
}

TEST(ClientPool, ResetsRacingGetsAndGiveBacksLoseNoClientTwice) {
    loopback_peer peer([](int fd) {
        while (!read_frame(fd).empty()) {
        }
    });
    event_loop loop("clibroker", 1);
    client_pool pool("async", loop, pool_settings());
    std::atomic<bool> stop{false};
    std::vector<std::thread> users;
    for (int t = 0; t < 4; ++t)
        users.emplace_back([&] {
            while (!stop.load()) {
                auto [c, ec] = pool.get(peer.endpoint(), "racer");
                if (ec) continue;
                // A client from the queue is already connected and skips connect(); a new one must
                // connect, and if that fails it is dropped and the loop starts over.
                if (!c->connected() && c->connect()) continue;
                pool.give_back(std::move(c));
            }
        });
    // Thirty resets with a 200 microsecond pause spread over at least 6 ms, so they fall between
    // the users' checks, pushes and pops.
    for (int i = 0; i < 30; ++i) {
        pool.reset();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    for (std::thread& t : users) t.join();
    // Whatever stayed idle is of some generation; a get after one more reset hands out none of it.
    pool.reset();
    auto [fresh, ec] = pool.get(peer.endpoint(), "after");
    ASSERT_FALSE(ec);
    // The queues hold only connected clients, so an unconnected one must be newly made.
    EXPECT_FALSE(fresh->connected());
}

// An idle connection the peer closed, or on which it sent unasked bytes, is not handed out: the
// next request would fail on it (or read those bytes as its reply).
TEST(ClientPool, StaleIdleConnectionIsDroppedBeforeReuse) {
    struct row {
        const char* name;
        std::function<void(int)> serve;
    };
    const row rows[] = {
        {"closed by the peer", [](int) {}},
        {"unasked bytes",
         [](int fd) {
             // The handler then blocks in recv, keeping the connection open, so this row is stale
             // because of the unread byte and not because of end of file.
             write_all(fd, bytes{0x14});
             std::uint8_t b = 0;
             ::recv(fd, &b, 1, 0);
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::atomic<bool> served{false};
        loopback_peer peer([&](int fd) {
            r.serve(fd);
            served = true;
        });
        event_loop loop("clibroker", 1);
        client_pool pool("sync", loop, pool_settings());
        auto [c, ec] = pool.get(peer.endpoint(), "stale");
        ASSERT_FALSE(ec);
        ASSERT_FALSE(c->connect());
        // Wait until the peer's bytes or end of file are on the client's socket.
        for (int i = 0; i < 500; ++i) {
            // POLLIN reports both unread bytes and end of file. Without this wait, of at most 500
            // times 10 ms, get() could peek before either arrived and hand the client out.
            pollfd p{c->get_session().socket().native_handle(), POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) break;
        }
        pool.give_back(c);
        // give_back() does not look at the socket, so the stale client is counted as idle until
        // get() meets it.
        ASSERT_EQ(pool.idle_count(peer.endpoint()), 1u);
        auto [next, ec2] = pool.get(peer.endpoint(), "stale");
        ASSERT_FALSE(ec2);
        EXPECT_NE(next.get(), c.get());
        EXPECT_FALSE(next->connected());
        EXPECT_EQ(pool.idle_count(peer.endpoint()), 0u);
        c.reset();
    }
}

TEST(ClientPool, AtMost250IdleClientsPerEndpoint) {
    // The listener never accepts: the kernel completes the connections in its queue.
    loopback_peer peer([](int) {}, 512, false);
    log_capture logs(log::level::debug);
    event_loop loop("clibroker", 1);
    client_pool pool("async", loop, pool_settings());
    std::vector<client_ptr> clients;
    // Runs 251 times, one more than the capacity. No client is given back inside the loop, so
    // every get() creates another.
    for (std::size_t i = 0; i <= client_pool_capacity; ++i) {
        auto [c, ec] = pool.get(peer.endpoint(), "filler");
        ASSERT_FALSE(ec);
        ASSERT_FALSE(c->connect());
        clients.push_back(std::move(c));
    }
    // Clients are given back in order, so the last one finds 250 in the queue and is refused. The
    // weak pointer observes its end without keeping it alive.
    std::weak_ptr<network::client::client> surplus = clients.back();
    // Moving empties the vector's pointers, so a refused client has no other owner and dies with
    // the call.
    for (client_ptr& c : clients) pool.give_back(std::move(c));
    clients.clear();
    EXPECT_EQ(pool.idle_count(peer.endpoint()), client_pool_capacity);
    EXPECT_TRUE(surplus.expired());
    EXPECT_EQ(
        logs.count("async - client pool size maximum reached for " + sys::endpoint_text(peer.endpoint()) +
                   " (250), not returning client from context filler"),
        1u);
}

TEST(ClientPool, CreationStatisticsOnlyUnderDebugLogging) {
    // Nothing needs to listen here, since get() creates clients without connecting them.
    const tcp_endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), 9);
    for (const log::level threshold : {log::level::debug, log::level::info}) {
        log_capture logs(threshold);
        event_loop loop("clibroker", 1);
        client_pool pool("sync", loop, pool_settings());
        // Each returned client is discarded at once and never given back, so 200 calls make 200
        // creations, 100 for each context.
        for (int i = 0; i < 200; ++i) pool.get(endpoint, i % 2 == 0 ? "even" : "odd");
        if (threshold == log::level::debug) {
            EXPECT_EQ(pool.creations(), 200u);
            EXPECT_EQ(logs.count("sync - created 100th client (now for 127.0.0.1:9 - context"), 1u);
            EXPECT_EQ(logs.count("sync - created 200th client"), 1u);
            // The report at 100 shows 50 for each context and the one at 200 shows 100, so each of
            // these two lines appears once.
            EXPECT_EQ(logs.count("sync - context even - 100 creations"), 1u);
            EXPECT_EQ(logs.count("sync - context odd - 50 creations"), 1u);
        } else {
            EXPECT_EQ(pool.creations(), 0u);
            EXPECT_FALSE(logs.contains("th client"));
        }
    }
}

}  // namespace
