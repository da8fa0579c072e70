// The raw TCP floor of a statement's exchanges as the client makes them: one loopback peer per
// node, each answering that node's requests with replies of the sizes the node sent, and one
// thread that, exchange after exchange, writes the next request to every node that has one and
// then reads the replies as they come through one poll (the grouped read's road). The k-th
// exchanges of all nodes go out together: the most overlap the logs allow, so the figure is a
// floor.
// With `fresh_receive`, every round reads into blocks just mapped from the system, so the kernel
// maps and zeroes their pages as it does for a process's first run; otherwise the same warm
// blocks are read into again and again.
#pragma once

#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "bench/cpu_meter.h"
#include "bench/node_exchanges.h"
#include "bench/raw_tcp_reference.h"

namespace mvl::bench {

struct raw_floor {
    double wall_seconds = 0;
    // The calling thread's CPU: the client's side of the transfer, the peers' threads left out
    // as the nodes' are from the client's figure.
    double client_cpu_seconds = 0;
};

namespace detail {

// A block of pages the process has not touched yet, unmapped when it goes.
class mapped_block {
public:
    explicit mapped_block(std::size_t size) : size_(std::max<std::size_t>(size, 1)) {
        void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
    }
    mapped_block(const mapped_block&) = delete;
    mapped_block& operator=(const mapped_block&) = delete;
    ~mapped_block() {
        if (data_ != nullptr) ::munmap(data_, size_);
    }
    std::uint8_t* data() const { return data_; }

private:
    std::size_t size_;
    std::uint8_t* data_ = nullptr;
};

// Reads every reply of one step: `want[i]` bytes from `fds[i]` into `into[i]`, whichever socket
// is ready first; false when a peer closed early.
inline bool read_replies(const std::vector<int>& fds, const std::vector<std::size_t>& want,
                         const std::vector<std::uint8_t*>& into) {
    std::vector<std::size_t> got(fds.size(), 0);
    std::vector<pollfd> polled;
    std::vector<std::size_t> of;
    for (;;) {
        polled.clear();
        of.clear();
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (got[i] < want[i]) {
                polled.push_back({fds[i], POLLIN, 0});
                of.push_back(i);
            }
        if (polled.empty()) return true;
        if (::poll(polled.data(), polled.size(), 10'000) <= 0) return false;
        for (std::size_t p = 0; p < polled.size(); ++p) {
            if (polled[p].revents == 0) continue;
            const std::size_t i = of[p];
            const ssize_t n = ::recv(fds[i], into[i] + got[i], want[i] - got[i], MSG_DONTWAIT);
            if (n == 0) return false;
            if (n > 0) got[i] += static_cast<std::size_t>(n);
        }
    }
}

}  // namespace detail

// The least wall time and the least client CPU of `rounds` rounds of the nodes' exchanges.
inline raw_floor parallel_raw_round_trips(const std::vector<node_exchanges>& nodes, bool fresh_receive,
                                          int rounds = 3) {
    using namespace mvl::network::testing;
    std::vector<std::unique_ptr<loopback_peer>> peers;
    std::vector<int> fds;
    std::size_t steps = 0;
    std::size_t largest_request = 1;
    std::vector<std::size_t> largest_reply(nodes.size(), 1);
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        steps = std::max(steps, nodes[n].size());
        for (const exchange& e : nodes[n]) {
            largest_request = std::max(largest_request, e.request_bytes);
            largest_reply[n] = std::max(largest_reply[n], e.reply_bytes);
        }
    }
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        peers.push_back(std::make_unique<loopback_peer>(
            [script = nodes[n], request_room = largest_request, reply_room = largest_reply[n]](int fd) {
                bytes in(request_room);
                const bytes out(reply_room, 0x42);
                if (script.empty()) return;
                for (;;)
                    for (const exchange& e : script)
                        if (!read_exact(fd, in.data(), e.request_bytes) ||
                            !write_all(fd, out.data(), e.reply_bytes))
                            return;
            }));
        const int fd = connect_loopback(peers.back()->endpoint().port());
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fds.push_back(fd);
    }
    const bytes request(largest_request, 0x24);
    std::vector<bytes> warm;
    for (std::size_t n = 0; n < nodes.size(); ++n) warm.emplace_back(largest_reply[n], 0);

    raw_floor best{1e9, 1e9};
    for (int round = 0; round < rounds; ++round) {
        // Fresh blocks are mapped before the clocks start, as a client's allocator maps them
        // before it reads; their pages are first touched by the reads.
        std::vector<std::unique_ptr<detail::mapped_block>> fresh;
        std::vector<std::uint8_t*> into;
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            if (fresh_receive) {
                std::size_t all = 1;
                for (const exchange& e : nodes[n]) all += e.reply_bytes;
                fresh.push_back(std::make_unique<detail::mapped_block>(all));
                into.push_back(fresh.back()->data());
            } else {
                into.push_back(warm[n].data());
            }
        }
        std::vector<std::uint8_t*> at = into;
        const double cpu = cpu_clock_seconds(CLOCK_THREAD_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t k = 0; k < steps; ++k) {
            std::vector<int> step_fds;
            std::vector<std::size_t> want;
            std::vector<std::uint8_t*> step_into;
            for (std::size_t n = 0; n < nodes.size(); ++n) {
                if (k >= nodes[n].size()) continue;
                write_all(fds[n], request.data(), nodes[n][k].request_bytes);
                step_fds.push_back(fds[n]);
                want.push_back(nodes[n][k].reply_bytes);
                step_into.push_back(at[n]);
                if (fresh_receive) at[n] += nodes[n][k].reply_bytes;
            }
            detail::read_replies(step_fds, want, step_into);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best.wall_seconds = std::min(best.wall_seconds, wall);
        best.client_cpu_seconds =
            std::min(best.client_cpu_seconds, cpu_clock_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu);
    }
    for (int fd : fds) ::close(fd);
    return best;
}

}  // namespace mvl::bench
