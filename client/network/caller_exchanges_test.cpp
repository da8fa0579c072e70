// The caller's road: a reply of several megabytes arrives whole, read with the socket's
// low-water mark raised, and the same pooled connection's next, small reply still wakes the poll.
#include "client/network/caller_exchanges.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "client/network/event_loop.h"
#include "client/network/loopback_node_testing.h"

namespace caller_exchanges_test {

using namespace mvl;
using namespace mvl::network;
namespace peer_kit = mvl::network::testing;
using peer_kit::bytes;

chord::chord_carrier_reply reply_of(const protocol::message& m) {
    const auto* r = std::get_if<chord::chord_carrier_reply>(&m);
    return r != nullptr ? *r : chord::chord_carrier_reply{};
}

TEST(CallerExchanges, AReplyOfMegabytesThenASmallOneOnTheSameConnectionBothArrive) {
    // Past several receive chunks, and not a multiple of any.
    bytes content(3 * 1'048'576 + 12'345);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);
    std::atomic<int> connections{0};
    peer_kit::loopback_peer peer([&](int fd) {
        ++connections;
        for (int n = 0;; ++n) {
            if (peer_kit::read_frame(fd).empty()) return;
            chord::chord_carrier_reply r;
            if (n == 0)
                r.result.set_content(content.data(), content.size());
            else
                r.result.value = 42;
            peer_kit::write_all(fd, peer_kit::plain_frame(r));
        }
    });
    event_loop loop{"clibroker", 1};
    client_settings settings;
    settings.timeout_ms = 2'000;
    client_pool pool("caller", loop, settings);
    const protocol::message request = peer_kit::reply_with_value(1);

    protocol::message large;
    caller_exchange first{peer.endpoint(), &request, &large, nullptr, {}};
    ASSERT_FALSE(exchange_on_caller(pool, "test", std::span(&first, 1), settings.timeout_ms));
    ASSERT_FALSE(first.result.error) << first.result.error.message();
    const std::span<const std::uint8_t> got = reply_of(large).result.content_bytes();
    EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin(), content.end()));
    int mark = 0;
    socklen_t size = sizeof mark;
    ASSERT_EQ(::getsockopt(first.client->get_session().socket().native_handle(), SOL_SOCKET, SO_RCVLOWAT,
                           &mark, &size),
              0);
    EXPECT_EQ(mark, 1);
    pool.give_back(std::move(first.client));

    // A reply far smaller than the chunks the first one was read in.
    protocol::message small;
    caller_exchange second{peer.endpoint(), &request, &small, nullptr, {}};
    ASSERT_FALSE(exchange_on_caller(pool, "test", std::span(&second, 1), settings.timeout_ms));
    EXPECT_FALSE(second.result.error) << second.result.error.message();
    EXPECT_EQ(reply_of(small).result.value, 42);
    EXPECT_EQ(connections.load(), 1);
}

}  // namespace caller_exchanges_test
