// Starting and stopping a stand-in cluster of three nodes, the cost every network test pays,
// beside its floor measured in the same run: three loopback listening sockets opened and closed
// and one thread started and joined. The "x_floor" counter is the cluster's time over the
// floor's; "ms" is the cluster's own time per start and stop.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <thread>

#include "tests/cluster/cluster.h"

namespace {

double floor_seconds(int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        boost::asio::io_context io;
        std::vector<boost::asio::ip::tcp::acceptor> acceptors;
        for (int i = 0; i < 3; ++i)
            acceptors.emplace_back(
                io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
        std::thread t([&io] { io.run(); });
        t.join();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void BM_StartAndStopThreeNodes(benchmark::State& state) {
    double total = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto c = mvl::testing::cluster::start(3);
        c->stop();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++rounds;
    }
    const double each = total / static_cast<double>(rounds);
    state.counters["ms"] = each * 1000;
    state.counters["x_floor"] = each / floor_seconds(50);
}
BENCHMARK(BM_StartAndStopThreeNodes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
