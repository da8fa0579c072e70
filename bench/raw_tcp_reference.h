// The references of the network benchmarks, measured in the same run so that each figure reads as
// a ratio to them: a raw TCP ping-pong over loopback of the same request and reply sizes, a raw
// one-way stream of the same bytes, and raw frames of the same sizes, each awaiting its reply.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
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

template <class Run>
stream_reference best_of(int rounds, const Run& run) {
    double best = 1e9;
    double worst = 0;
    for (int round = 0; round < rounds; ++round) {
        const double seconds = run();
        best = std::min(best, seconds);
        worst = std::max(worst, seconds);
    }
    return {best, best > 0 ? (worst - best) / best : 0};
}

inline stream_reference raw_stream_reference(std::size_t total, std::size_t piece, int rounds = 5) {
    return best_of(rounds, [&] { return raw_stream_seconds(total, piece); });
}

// One frame a client sends and the reply it waits for, in bytes.
struct frame_exchange {
    std::size_t request_bytes = 0;
    std::size_t reply_bytes = 0;
};

// Seconds to send each connection's frames over loopback TCP, the connections side by side, as
// a client sends its batches to the nodes: no-delay set, each frame written from one buffer the
// size of the largest (its pages mapped before), read whole by the peer into one buffer kept for
// the next frame (as a node reads a frame before it decodes it), and answered by a reply of its
// size that the sender waits for before the next frame.
inline double raw_frames_seconds(const std::vector<std::vector<frame_exchange>>& connections) {
    using namespace mvl::network::testing;
    std::size_t largest = 1;
    for (const auto& frames : connections)
        for (const frame_exchange& f : frames) largest = std::max({largest, f.request_bytes, f.reply_bytes});
    const int one = 1;
    struct link {
        std::vector<std::uint8_t> out, in;
        std::unique_ptr<loopback_peer> peer;
        int fd = -1;
    };
    std::vector<link> links(connections.size());
    for (std::size_t c = 0; c < connections.size(); ++c) {
        link& l = links[c];
        l.out.assign(largest, 0x42);
        l.in.assign(largest, 0);
        const std::vector<frame_exchange>* frames = &connections[c];
        std::vector<std::uint8_t>* in = &l.in;
        l.peer = std::make_unique<loopback_peer>([frames, in, one](int fd) {
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            for (const frame_exchange& f : *frames)
                if (!read_exact(fd, in->data(), f.request_bytes) || !write_all(fd, in->data(), f.reply_bytes))
                    return;
        });
        l.fd = connect_loopback(l.peer->endpoint().port());
        ::setsockopt(l.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> senders;
    for (std::size_t c = 0; c < connections.size(); ++c)
        senders.emplace_back([&, c] {
            link& l = links[c];
            for (const frame_exchange& f : connections[c])
                if (!write_all(l.fd, l.out.data(), f.request_bytes) ||
                    !read_exact(l.fd, l.out.data(), f.reply_bytes))
                    return;
        });
    for (std::thread& t : senders) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (link& l : links) ::close(l.fd);
    return seconds;
}

inline stream_reference raw_frames_reference(const std::vector<std::vector<frame_exchange>>& connections,
                                             int rounds = 5) {
    return best_of(rounds, [&] { return raw_frames_seconds(connections); });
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
