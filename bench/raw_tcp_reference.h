// The references of the network benchmarks, measured in the same run so that each figure reads as
// a ratio to them: a raw TCP ping-pong over loopback of the same request and reply sizes, and a raw
// one-way stream of the same bytes.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include "client/network/loopback_node_testing.h"

namespace mvl::bench {

// A blocking TCP socket connected to the port on 127.0.0.1.
inline int connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// Seconds per raw round trip of `request_size` bytes out and `reply_size` bytes back, averaged
// over `rounds` trips on one connection with no-delay set.
inline double raw_round_trip_seconds(std::size_t request_size, std::size_t reply_size, int rounds = 2'000) {
    using namespace mvl::network::testing;
    loopback_peer peer([=](int fd) {
        bytes in(request_size);
        const bytes out(reply_size, 0x42);
        while (read_exact(fd, in.data(), in.size()) && write_all(fd, out)) {
        }
    });
    const int fd = connect_loopback(peer.endpoint().port());
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const bytes out(request_size, 0x24);
    bytes in(reply_size);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        write_all(fd, out);
        read_exact(fd, in.data(), in.size());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
    ::close(fd);
    return seconds;
}

// Seconds to write `total` bytes in pieces of `piece` over loopback TCP to a reader that drops
// them, until the reader has seen them all.
inline double raw_stream_seconds(std::size_t total, std::size_t piece) {
    using namespace mvl::network::testing;
    std::atomic<std::size_t> received{0};
    loopback_peer peer([&](int fd) {
        std::vector<std::uint8_t> in(1 << 20);
        for (;;) {
            const ssize_t n = ::recv(fd, in.data(), in.size(), 0);
            if (n <= 0) return;
            received += static_cast<std::size_t>(n);
        }
    });
    const int fd = connect_loopback(peer.endpoint().port());
    const std::vector<std::uint8_t> out(piece, 0x42);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t sent = 0; sent < total; sent += piece)
        write_all(fd, out.data(), std::min(piece, total - sent));
    while (received.load() < total) std::this_thread::yield();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    return seconds;
}

// The raw stream timed `rounds` times: the best is the reference, the spread
// ((worst - best) / best) says how far one shot of it could be off.
struct stream_reference {
    double best_seconds = 0;
    double spread = 0;
};

inline stream_reference raw_stream_reference(std::size_t total, std::size_t piece, int rounds = 5) {
    double best = 1e9;
    double worst = 0;
    for (int round = 0; round < rounds; ++round) {
        const double seconds = raw_stream_seconds(total, piece);
        best = std::min(best, seconds);
        worst = std::max(worst, seconds);
    }
    return {best, best > 0 ? (worst - best) / best : 0};
}

// A call's seconds per run, the first run (fresh memory, cold caches) apart from the repeats.
struct first_and_repeats {
    std::size_t runs = 0;
    double first_seconds = 0;
    double repeated_seconds = 0;
    std::size_t repeats = 0;

    void add(double seconds) {
        if (runs++ == 0) {
            first_seconds = seconds;
            return;
        }
        repeated_seconds += seconds;
        ++repeats;
    }
    double repeated_mean() const {
        return repeats != 0 ? repeated_seconds / static_cast<double>(repeats) : 0;
    }
};

}  // namespace mvl::bench
