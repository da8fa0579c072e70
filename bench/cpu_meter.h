// CPU per megabyte for the network benchmarks, beside their wall-time ratios: the wall time of a
// loopback run moves with the load of the machine, the CPU a side spends on each megabyte much
// less.
// - cpu_meter splits the process's CPU time over a timed section into the stand-in's (its I/O
//   thread serves every node and runs the handlers) and the client's (the rest of the process),
//   the client's also over the rounds after the first alone.
// - fresh_receive_cpu_seconds() is the floor a client reading a reply cannot go below: one
//   receive loop writing into a buffer whose pages nobody has touched yet.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "bench/raw_tcp_reference.h"
#include "tests/cluster/cluster.h"

namespace mvl::bench {

inline double cpu_clock_seconds(clockid_t clock) {
    ::timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class cpu_meter {
public:
    explicit cpu_meter(const testing::cluster& c) : cluster_(c) {}
    void start() {
        process_ = cpu_clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
        standin_ = cluster_.io_cpu_seconds();
    }
    void stop() {
        const double standin = cluster_.io_cpu_seconds() - standin_;
        const double client = cpu_clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_ - standin;
        standin_s_ += standin;
        client_s_ += client;
        if (rounds_++ == 0) first_client_s_ = client;
    }
    // "client_ms_MB", "standin_ms_MB" and the floor "fresh_recv_ms_MB", for `mb` megabytes moved
    // per round.
    void report(benchmark::State& state, double mb, std::size_t rounds, double fresh_receive_s) const {
        const double per = 1e3 / (mb * static_cast<double>(rounds ? rounds : 1));
        state.counters["client_ms_MB"] = client_s_ * per;
        // The rounds after the first: what a client that reads or writes again and again pays,
        // once the blocks it reuses are mapped.
        if (rounds_ > 1)
            state.counters["client_again_ms_MB"] =
                (client_s_ - first_client_s_) * 1e3 / (mb * static_cast<double>(rounds_ - 1));
        state.counters["standin_ms_MB"] = standin_s_ * per;
        state.counters["fresh_recv_ms_MB"] = fresh_receive_s * 1e3 / mb;
    }

private:
    const testing::cluster& cluster_;
    double process_ = 0;
    double standin_ = 0;
    double client_s_ = 0;
    double standin_s_ = 0;
    double first_client_s_ = 0;
    std::size_t rounds_ = 0;
};

// The receiver's CPU seconds for `total` bytes streamed over loopback in pieces of `piece` into a
// freshly allocated buffer of that size; the best of `rounds` runs.
inline double fresh_receive_cpu_seconds(std::size_t total, std::size_t piece, int rounds = 3) {
    using namespace mvl::network::testing;
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        std::atomic<double> cpu{0};
        std::atomic<bool> done{false};
        {
            loopback_peer peer([&](int fd) {
                const double start = cpu_clock_seconds(CLOCK_THREAD_CPUTIME_ID);
                std::unique_ptr<std::uint8_t[]> in(new std::uint8_t[total]);
                std::size_t got = 0;
                while (got < total) {
                    const ssize_t n = ::recv(fd, in.get() + got, total - got, 0);
                    if (n <= 0) break;
                    got += static_cast<std::size_t>(n);
                }
                benchmark::DoNotOptimize(in.get());
                cpu = cpu_clock_seconds(CLOCK_THREAD_CPUTIME_ID) - start;
                done = true;
            });
            const int fd = connect_loopback(peer.endpoint().port());
            const std::vector<std::uint8_t> out(piece, 0x42);
            for (std::size_t sent = 0; sent < total; sent += piece)
                write_all(fd, out.data(), std::min(piece, total - sent));
            while (!done.load()) std::this_thread::yield();
            ::close(fd);
        }
        best = std::min(best, cpu.load());
    }
    return best;
}

}  // namespace mvl::bench
