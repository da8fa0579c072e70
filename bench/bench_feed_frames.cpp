// tolvask's whole road: frames from the stand-in exchange over TLS, through the hand-off ring and
// the writer, until every row reached a 3-node stand-in cluster (1M frames; MVL_BENCH_FEED_FRAMES
// to change it), against nlohmann parsing the same frames alone, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/best_of.h"
#include "query/market/snapshot_names.h"
#include "tests/cluster/cluster.h"
#include "tests/exchange/exchange.h"
#include "tests/support/temp_directory.h"
#include "tools/feed/feed_cluster_testing.h"
#include "tools/feed/feed_run.h"

namespace {

// Unset gives one million. Parsing stops at the first character that is not a digit, so "5e4"
// gives 5, and text without a leading number gives 0.
std::size_t frame_count() {
    const char* wanted = std::getenv("MVL_BENCH_FEED_FRAMES");
    return wanted != nullptr ? std::strtoull(wanted, nullptr, 10) : 1000000;
}

// Sent unchanged for each frame, so the rows share one sequence and trade_id, and the check below
// can go by their count alone.
const std::string ticker_frame =
    R"({"type":"ticker","side":"buy","sequence":15,"trade_id":7,"price":"101.25","best_bid":"101.2",)"
    R"("best_ask":"101.3","time":"2021-01-05T10:30:15.25Z"})";

void frames_to_cluster_against_parsing(benchmark::State& state) {
    const std::size_t frames = frame_count();
    mvl::testing::temp_directory dir;
    const auto ca = mvl::testing::certificate_authority::make(dir.path() / "ca");
    // The names cover "localhost", the host the feed is told to connect to, as TLS host
    // verification requires.
    const auto leaf = ca.issue(dir.path() / "leaf", "DNS:localhost,IP:127.0.0.1");
    ::setenv("SSL_CERT_FILE", ca.certificate().c_str(), 1);

    // The baseline: parsing on this thread alone, with no network or storage, best of three.
    const double parsing = mvl::bench::best_seconds_of(3, [&] {
        for (std::size_t i = 0; i < frames; ++i)
            benchmark::DoNotOptimize(nlohmann::json::parse(ticker_frame));
    });

    // Larger than any real run, so the first measurement replaces it.
    double road = 1e9;
    for (auto _ : state) {
        // Started before the timed call, and anew in each iteration, so its start-up is not
        // measured and the row count starts from an empty cluster.
        const auto cluster = mvl::testing::cluster::start(3);
        mvl::testing::exchange_options options;
        options.certificate = leaf;
        options.script.steps = {mvl::testing::exchange_step::send(ticker_frame, frames),
                                mvl::testing::exchange_step::close()};
        mvl::testing::standin_exchange exchange(std::move(options));
        mvl::feed::feed_program program;
        auto& c = program.configuration;
        c.mvl_url = cluster->uri();
        c.product = "BTC-USD";
        c.websocket_host = c.rest_host = "localhost";
        // The port is known only once the exchange exists, so the exchange is created before the
        // configuration is filled in.
        c.websocket_port = c.rest_port = std::to_string(exchange.port());
        c.push_mode = "fast";
        c.push_delay = std::chrono::milliseconds(100);
        c.load_snapshot = false;
        // One round, because the count below is compared with the frames of a single run.
        road = std::min(road, mvl::bench::best_seconds_of(1, [&] { mvl::feed::run_feed(program); }));
        const std::size_t stored =
            mvl::feed::testing::stored_rows(*cluster, mvl::finance::feed_table_name("BTC-USD", "ticker"));
        // Inequality also catches surplus rows, not just missing ones.
        if (stored != frames) state.SkipWithError("rows were lost on the way to the cluster");
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["frames_per_s"] = static_cast<double>(frames) / road;
    state.counters["parse_frames_per_s"] = static_cast<double>(frames) / parsing;
    // Road time over parse time: 6 s against 2 s gives 3, and lower is better.
    state.counters["x_parse"] = road / parsing;
}

}  // namespace

// Wall-clock time, since much of the work happens outside the benchmark's own thread, whose CPU
// time would miss it.
BENCHMARK(frames_to_cluster_against_parsing)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
