// The references of the network benchmarks, measured in the same run so that each figure reads as
// a ratio to them: a raw TCP ping-pong over loopback of the same request and reply sizes, a raw
// one-way stream of the same bytes, and raw frames of the same sizes, each awaiting its reply.
#pragma once

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

// The frames of each connection, the connection to the peer that reads them and what is sent
// and read: no-delay set, each frame written from one buffer the size of the largest (its pages
// mapped before), read whole by the peer into one buffer kept for the next frame (as a node reads
// a frame before it decodes it), and answered by a reply of its size that the sender reads into
// its own buffer before that connection's next frame.
class frame_links {
public:
    explicit frame_links(const std::vector<std::vector<frame_exchange>>& connections)
        : links_(connections.size()) {
        using namespace mvl::network::testing;
        std::size_t largest = 1;
        for (const auto& frames : connections)
            for (const frame_exchange& f : frames)
                largest = std::max({largest, f.request_bytes, f.reply_bytes});
        for (std::size_t c = 0; c < connections.size(); ++c) {
            link& l = links_[c];
            l.frames = &connections[c];
            l.out.assign(largest, 0x42);
            l.in.assign(largest, 0);
            l.peer = std::make_unique<loopback_peer>([&l](int fd) {
                no_delay(fd);
                for (const frame_exchange& f : *l.frames)
                    if (!read_exact(fd, l.in.data(), f.request_bytes) ||
                        !write_all(fd, l.in.data(), f.reply_bytes))
                        return;
            });
            l.fd = connect_loopback(l.peer->endpoint().port());
            no_delay(l.fd);
        }
    }
    frame_links(const frame_links&) = delete;
    frame_links& operator=(const frame_links&) = delete;
    ~frame_links() {
        for (link& l : links_) ::close(l.fd);
    }

    // Each connection's frames from a thread of its own, the connections side by side.
    void send_on_threads() {
        using namespace mvl::network::testing;
        std::vector<std::thread> senders;
        for (link& l : links_)
            senders.emplace_back([&l] {
                for (const frame_exchange& f : *l.frames)
                    if (!write_all(l.fd, l.out.data(), f.request_bytes) ||
                        !read_exact(l.fd, l.out.data(), f.reply_bytes))
                        return;
            });
        for (std::thread& t : senders) t.join();
    }

    // Every connection's frames from the calling thread, as an event loop sends them: the
    // sockets non-blocking, each written as far as it takes and read as its reply comes, through
    // one poll.
    void send_on_one_thread() {
        std::vector<progress> at(links_.size());
        std::vector<pollfd> polled;
        std::vector<std::size_t> polled_link;
        for (link& l : links_) ::fcntl(l.fd, F_SETFL, ::fcntl(l.fd, F_GETFL) | O_NONBLOCK);
        for (;;) {
            polled.clear();
            polled_link.clear();
            for (std::size_t c = 0; c < links_.size(); ++c) {
                if (at[c].frame == links_[c].frames->size()) continue;
                polled.push_back({links_[c].fd, static_cast<short>(at[c].replying ? POLLIN : POLLOUT), 0});
                polled_link.push_back(c);
            }
            if (polled.empty() || ::poll(polled.data(), polled.size(), -1) < 0) break;
            for (std::size_t p = 0; p < polled.size(); ++p)
                if (polled[p].revents != 0 && !step(links_[polled_link[p]], at[polled_link[p]])) return;
        }
        for (link& l : links_) ::fcntl(l.fd, F_SETFL, ::fcntl(l.fd, F_GETFL) & ~O_NONBLOCK);
    }

private:
    struct link {
        const std::vector<frame_exchange>* frames = nullptr;
        std::vector<std::uint8_t> out, in;
        std::unique_ptr<network::testing::loopback_peer> peer;
        int fd = -1;
    };
    // Where a connection is: its frame, and the bytes of the frame written or of its reply read.
    struct progress {
        std::size_t frame = 0;
        std::size_t bytes = 0;
        bool replying = false;
    };

    static void no_delay(int fd) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    // As much of the frame or its reply as the socket takes or holds; false when it failed.
    static bool step(link& l, progress& p) {
        const frame_exchange& f = (*l.frames)[p.frame];
        const std::size_t want = p.replying ? f.reply_bytes : f.request_bytes;
        const ssize_t n = want == p.bytes ? 0
                          : p.replying    ? ::recv(l.fd, l.out.data() + p.bytes, want - p.bytes, 0)
                                       : ::send(l.fd, l.out.data() + p.bytes, want - p.bytes, MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0 && want != p.bytes) return false;
        p.bytes += static_cast<std::size_t>(n);
        if (p.bytes < want) return true;
        p.bytes = 0;
        if (p.replying) ++p.frame;
        p.replying = !p.replying;
        return true;
    }

    std::vector<link> links_;
};

// Seconds to send each connection's frames over loopback TCP (frame_links), the connections side
// by side from a thread each, or all from one thread.
inline double raw_frames_seconds(const std::vector<std::vector<frame_exchange>>& connections,
                                 bool one_thread = false) {
    frame_links links(connections);
    const auto start = std::chrono::steady_clock::now();
    if (one_thread)
        links.send_on_one_thread();
    else
        links.send_on_threads();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline stream_reference raw_frames_reference(const std::vector<std::vector<frame_exchange>>& connections,
                                             bool one_thread = false, int rounds = 5) {
    return best_of(rounds, [&] { return raw_frames_seconds(connections, one_thread); });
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
