// A batch table's rows to the cluster: 1M rows x 10 columns (four doubles, four int64, two
// symbol columns over 1,000 names each) filled and pushed to three stand-in nodes that discard
// the shards, beside raw loopback TCP carrying the same frame bytes to a reader that drops them
// ("x_raw_tcp"), with the client's and the stand-in's CPU per MB (cpu_meter.h). The symbol names are created
// by an untimed first push, so the timed pushes find every code in the handle's cache.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/cpu_meter.h"
#include "bench/raw_tcp_reference.h"
#include "client/api/handle.h"
#include "client/batch/batch_table.h"
#include "client/network/loopback_node_testing.h"
#include "runtime/platform/endpoint_text.h"
#include "tests/cluster/cluster.h"

namespace {

using namespace mvl;
using clock_type = std::chrono::steady_clock;

constexpr std::size_t rows = 1'000'000;
constexpr std::size_t names = 1'000;

// Puts row r at r milliseconds, split into seconds and nanoseconds: row 1500 starts at {1,
// 500000000}. Only start_row's status stops the fill; a full run leaves 1,000,000 rows spanning
// 1,000 seconds.
mvl_error_t fill(client::batch_table& bt, const std::vector<std::string>& symbols) {
    for (std::size_t r = 0; r < rows; ++r) {
        const auto ms = static_cast<std::int64_t>(r);
        if (const mvl_error_t s = bt.start_row({ms / 1000, (ms % 1000) * 1'000'000}); s != MVL_SUCCESS)
            return s;
        for (std::size_t k = 0; k < 4; ++k) (void)bt.set_double(k, static_cast<double>(r) * 0.5);
        for (std::size_t k = 4; k < 8; ++k) (void)bt.set_int64(k, ms);
        const std::string& a = symbols[r % names];
        // The factor 7 shares no divisor with 1,000, so this column also goes through each name
        // once per 1,000 rows, but in another order: row 143 takes symbols[143] for the first
        // column and, as 1001 % 1000 is 1, symbols[1] here.
        const std::string& b = symbols[(r * 7) % names];
        (void)bt.set_bytes(8, a.data(), a.size());
        (void)bt.set_bytes(9, b.data(), b.size());
    }
    return MVL_SUCCESS;
}

// Adds up the whole size of each logged inbound entry that carries message id 128, counting an
// entry once however many ids it holds. The sum covers what was logged since the last clear, so
// the caller clears the logs between pushes.
std::size_t shard_frame_bytes(testing::cluster& c) {
    std::size_t total = 0;
    for (std::size_t n = 0; n < c.size(); ++n)
        for (const auto& e : c.node(n).log().entries(testing::direction::in))
            if (std::find(e.message_ids.begin(), e.message_ids.end(), 128) != e.message_ids.end())
                total += e.bytes->size();
    return total;
}

void BM_BatchTablePush(benchmark::State& state) {
    auto cluster = testing::cluster::start(3);
    // Discarding is switched on before the first push, so the untimed rows are dropped as well.
    for (std::size_t n = 0; n < cluster->size(); ++n) cluster->node(n).shards().discard(true);
    testing::stored_table table;
    table.shard_size_ms = 10'000;
    const char* column_names[] = {"d0", "d1", "d2", "d3", "i0", "i1", "i2", "i3", "s0", "s1"};
    // The order here has to match fill, which addresses columns by index: 0 to 3 through
    // set_double, 4 to 7 through set_int64, 8 and 9 through set_bytes.
    for (std::size_t k = 0; k < 10; ++k)
        table.columns.push_back({column_names[k],
                                 static_cast<std::uint8_t>(k < 4   ? 0
                                                           : k < 8 ? 2
                                                                   : 5),
                                 k < 8 ? "" : (k == 8 ? "bench_a" : "bench_b")});
    cluster->node(cluster->owner_of(chord::make_id("bench", 6))).tables().put("bench", table);
    mvl_handle_t h = nullptr;
    const std::string uri = cluster->uri();
    if (mvl_open(&h, MVL_P_TCP) != MVL_SUCCESS || mvl_connect(h, uri.c_str()) != MVL_SUCCESS) {
        state.SkipWithError("connect failed");
        mvl_close(h);
        return;
    }
    std::vector<std::string> symbols;
    for (std::size_t i = 0; i < names; ++i) symbols.push_back("sym" + std::to_string(i));
    std::vector<client::batch_column_spec> specs;
    for (const char* c : column_names) specs.push_back({"bench", c, 0});
    {
        client::batch_table bt(*api::handle::from_c(h));
        if (bt.init(specs) != MVL_SUCCESS || fill(bt, symbols) != MVL_SUCCESS || bt.push() != MVL_SUCCESS) {
            state.SkipWithError("first push failed");
            mvl_close(h);
            return;
        }
    }
    // Drops the first push's log entries, which would otherwise be counted in the first timed
    // round's bytes.
    for (std::size_t n = 0; n < cluster->size(); ++n) cluster->node(n).log().clear();
    double seconds = 0;
    std::size_t rounds = 0;
    std::size_t bytes = 0;
    bench::cpu_meter cpu(*cluster);
    for (auto _ : state) {
        // Each round gets a fresh table, initialised before the meter and the clock start, so
        // seconds holds filling and pushing only.
        client::batch_table bt(*api::handle::from_c(h));
        (void)bt.init(specs);
        cpu.start();
        const auto start = clock_type::now();
        const mvl_error_t filled = fill(bt, symbols);
        const mvl_error_t pushed = bt.push();
        seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        cpu.stop();
        ++rounds;
        if (filled != MVL_SUCCESS || pushed != MVL_SUCCESS) state.SkipWithError("push failed");
        state.PauseTiming();
        // Overwritten, not summed: after the loop bytes holds the volume of the last push alone,
        // which sizes the raw stream and the per-MB figures.
        bytes = shard_frame_bytes(*cluster);
        for (std::size_t n = 0; n < cluster->size(); ++n) cluster->node(n).log().clear();
        state.ResumeTiming();
    }
    mvl_close(h);
    const double reference = bench::raw_stream_seconds(bytes, 1 << 20);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["raw_tcp_s"] = reference;
    // Mean seconds per push over the raw stream's seconds: 3 rounds taking 1.5 s in total against
    // a 0.25 s reference give 2. The inner condition keeps the divisor at 1 when no round ran.
    state.counters["x_raw_tcp"] = seconds / static_cast<double>(rounds ? rounds : 1) / reference;
    cpu.report(state, static_cast<double>(bytes) / 1e6, rounds,
               bench::fresh_receive_cpu_seconds(bytes, 1 << 20));
}
BENCHMARK(BM_BatchTablePush)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
