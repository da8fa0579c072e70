// The asynchronous connect against a listener whose queue is full, so the handshake of TCP is
// never answered: the client's time-out bounds it, and an abort posted meanwhile closes the
// socket, so that the request never reaches the listener once it starts accepting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <vector>

#include "client/network/async_exchange.h"
#include "client/network/loopback_node_testing.h"

namespace {

using namespace mvl;
using namespace mvl::network;
using namespace std::chrono_literals;

// A listener that accepts only when told, its queue filled by blocking clients first.
class full_listener {
public:
    full_listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 0);
        socklen_t length = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        endpoint_ = {boost::asio::ip::make_address_v4("127.0.0.1"), ntohs(a.sin_port)};
        client_settings s;
        s.timeout_ms = 100;
        boost::system::error_code last;
        for (int i = 0; i < 16 && !last; ++i) {
            fillers_.push_back(network::client::client::create(endpoint_, io_, s, "filler"));
            last = fillers_.back()->connect();
        }
        filled_ = last == boost::system::errc::timed_out;
        fillers_.pop_back();
    }
    ~full_listener() {
        for (int fd : accepted_) ::close(fd);
        ::close(fd_);
    }
    bool filled() const noexcept { return filled_; }
    const tcp_endpoint& endpoint() const noexcept { return endpoint_; }

    // Accepts whatever comes within `window` and answers how many bytes arrived on any of the
    // accepted connections.
    std::size_t accept_and_read(std::chrono::milliseconds window) {
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        std::size_t bytes = 0;
        const auto end = std::chrono::steady_clock::now() + window;
        while (std::chrono::steady_clock::now() < end) {
            for (int fd; (fd = ::accept(fd_, nullptr, nullptr)) >= 0;) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
                accepted_.push_back(fd);
            }
            for (int fd : accepted_) {
                std::uint8_t scratch[256];
                const ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
                if (n > 0) bytes += static_cast<std::size_t>(n);
            }
            std::this_thread::sleep_for(10ms);
        }
        return bytes;
    }

private:
    int fd_ = -1;
    tcp_endpoint endpoint_;
    boost::asio::io_context io_;
    std::vector<client_ptr> fillers_;
    std::vector<int> accepted_;
    bool filled_ = false;
};

struct started_ping {
    client_ptr c;
    std::future<boost::system::error_code> outcome;
};

started_ping start_ping(client_pool& pool, const tcp_endpoint& endpoint) {
    auto [c, ec] = pool.get(endpoint, "connect probe");
    EXPECT_FALSE(ec);
    auto done = std::make_shared<std::promise<boost::system::error_code>>();
    auto future = done->get_future();
    auto completion = make_completion([done](operation_result r) {
        done->set_value(r.error);
        return r.error;
    });
    async_request(
        pool, c,
        make_query(protocol::message(chord::chord_request_ping{}), {}, completion, make_reply_slot()));
    return {c, std::move(future)};
}

TEST(AsyncConnect, UnansweredConnectEndsAtTheClientTimeout) {
    full_listener listener;
    ASSERT_TRUE(listener.filled());
    event_loop loop("clibroker", 1);
    client_settings s;
    s.timeout_ms = 300;
    client_pool pool("async", loop, s);
    ASSERT_FALSE(loop.start());
    const auto started = std::chrono::steady_clock::now();
    started_ping ping = start_ping(pool, listener.endpoint());
    ASSERT_EQ(ping.outcome.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(ping.outcome.get(), boost::system::errc::timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_FALSE(ping.c->connected());
    EXPECT_EQ(listener.accept_and_read(1500ms), 0u);
    loop.stop();
}

TEST(AsyncConnect, AbortDuringTheConnectClosesTheSocketAndNothingIsWritten) {
    full_listener listener;
    ASSERT_TRUE(listener.filled());
    event_loop loop("clibroker", 1);
    client_settings s;
    s.timeout_ms = 60'000;
    client_pool pool("async", loop, s);
    ASSERT_FALSE(loop.start());
    started_ping ping = start_ping(pool, listener.endpoint());
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(ping.outcome.wait_for(0s), std::future_status::timeout);
    boost::asio::post(ping.c->get_session().executor(), [c = ping.c] { c->abort(); });
    ASSERT_EQ(ping.outcome.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(ping.outcome.get(), boost::asio::error::operation_aborted);
    // The listener's queue drains now: a connect still under way would complete and write.
    EXPECT_EQ(listener.accept_and_read(2500ms), 0u);
    EXPECT_FALSE(ping.c->connected());
    EXPECT_EQ(pool.idle_count(listener.endpoint()), 0u);
    loop.stop();
}

}  // namespace
