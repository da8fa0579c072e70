// The batch writer's hot paths, each beside a reference measured in the same run:
// - ts_batch_push of 1M rows x 5 columns (double, int64, timestamp, 16-byte strings, 64-byte
//   blobs) to 1 and 3 discarding stand-in nodes, over raw loopback TCP carrying the same bytes
//   to a reader that drops them (the best of five streams, with their spread; the first push apart,
//   "first_x_raw_tcp", from the repeats, "x_raw_tcp"), and over raw frames of the sizes each node
//   received in the last push, each read whole and answered by a reply of the size it was sent
//   before the next ("x_frames_tcp", "first_x_frames_tcp"), with the client's and the stand-in's
//   CPU per MB (cpu_meter.h);
// - the encoding of one shard message of 10,000 rows, over a memcpy of its bytes ("x_memcpy");
// - block filling of a table writer, dense (every column set in every row) and sparse (one
//   column of five per row, the others padded), over push_back of the same values and offsets
//   into plain vectors ("x_push_back").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include "bench/batch_push_rows.h"
#include "bench/cluster_frames.h"
#include "bench/cpu_meter.h"
#include "bench/raw_tcp_reference.h"
#include "client/api/handle.h"
#include "client/api/timestamps.h"
#include "client/batch/batch_push.h"
#include "client/batch/push_plan.h"
#include "client/batch/shard_messages.h"
#include "client/batch/timeseries_table.h"
#include "client/network/loopback_node_testing.h"
#include "runtime/platform/endpoint_text.h"
#include "tests/cluster/cluster.h"

namespace {

using namespace mvl;
using clock_type = std::chrono::steady_clock;

constexpr std::size_t push_rows = 1'000'000;

using pushed_data = bench::pushed_rows;

const pushed_data& data() {
    static const pushed_data d(push_rows);
    return d;
}

// The bytes of every shard message the push sends.
std::size_t encoded_bytes(const pushed_data& d) {
    std::size_t total = 0;
    client::symbol_code_cursors cursors;
    (void)client::prepare_push(client::batch_push_mode::fast, d.push(), cursors,
                               [&](client::shard_push_message m) {
                                   total += client::encode_shard_push(m).bytes.size();
                                   return MVL_SUCCESS;
                               });
    return total;
}

void BM_BatchPush(benchmark::State& state) {
    const auto nodes = static_cast<std::size_t>(state.range(0));
    const pushed_data& d = data();
    auto cluster = mvl::testing::cluster::start(nodes);
    for (std::size_t n = 0; n < nodes; ++n) cluster->node(n).shards().discard(true);
    mvl_handle_t h = nullptr;
    const std::string uri = cluster->uri();
    if (mvl_open(&h, MVL_P_TCP) != MVL_SUCCESS || mvl_connect(h, uri.c_str()) != MVL_SUCCESS) {
        state.SkipWithError("connect failed");
        mvl_close(h);
        return;
    }
    client::transaction_token token;
    api::handle& handle = *api::handle::from_c(h);
    (void)client::acquire_timestamp(token, handle, cluster->node(0).info().id, false, false);
    const std::size_t bytes = encoded_bytes(d);
    const bench::stream_reference reference = bench::raw_stream_reference(bytes, 1 << 20);
    const double fresh_receive = bench::fresh_receive_cpu_seconds(bytes, 1 << 20);
    bench::cpu_meter cpu(*cluster);
    bench::first_and_repeats runs;
    std::vector<std::vector<bench::frame_exchange>> frames;
    for (auto _ : state) {
        cpu.start();
        const auto start = clock_type::now();
        const mvl_error_t status =
            client::ts_batch_push(handle, token, client::batch_push_mode::fast, d.push());
        runs.add(std::chrono::duration<double>(clock_type::now() - start).count());
        cpu.stop();
        if (status != MVL_SUCCESS) state.SkipWithError("push failed");
        state.PauseTiming();
        frames = bench::frames_of(*cluster);
        for (std::size_t n = 0; n < nodes; ++n) cluster->node(n).log().clear();
        state.ResumeTiming();
    }
    mvl_close(h);
    const bench::stream_reference framed = bench::raw_frames_reference(frames);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["raw_tcp_ms"] = reference.best_seconds * 1e3;
    state.counters["raw_tcp_spread"] = reference.spread;
    state.counters["first_x_raw_tcp"] = runs.first_seconds / reference.best_seconds;
    state.counters["x_raw_tcp"] = runs.repeated_mean() / reference.best_seconds;
    state.counters["frames_tcp_ms"] = framed.best_seconds * 1e3;
    state.counters["frames_tcp_spread"] = framed.spread;
    state.counters["first_x_frames_tcp"] = runs.first_seconds / framed.best_seconds;
    state.counters["x_frames_tcp"] = runs.repeated_mean() / framed.best_seconds;
    cpu.report(state, static_cast<double>(bytes) / 1e6, runs.runs, fresh_receive);
}
BENCHMARK(BM_BatchPush)->Arg(1)->Arg(3)->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_ShardEncoding(benchmark::State& state) {
    const pushed_data d(10'000);  // one shard of 10,000 rows
    client::push_plan plan;
    (void)client::plan_shards(&d.table, 1, &d.schema, false, plan);
    client::symbol_code_cursors cursors;
    std::size_t range_position = 0;
    std::vector<std::int64_t> offsets;
    client::shard_row_offsets(client::timestamps_of(d.table, 0), plan.shards.at(0).start_ms, offsets);
    const client::shard_message_source shard{&d.table, &d.schema, &plan.tables[0], offsets, 0, {}};
    const client::built_shard_message built_message = client::make_shard_push_message(
        shard, plan.shards.at(0), client::batch_push_mode::fast, cursors, plan.ranges, range_position);
    const client::shard_push_message& message = built_message.message;
    const std::size_t size = client::encode_shard_push(message).buffer->size();
    std::vector<std::uint8_t> source(size, 1), target(size);
    const int reference_rounds = 200;
    const auto start = clock_type::now();
    for (int i = 0; i < reference_rounds; ++i) {
        std::memcpy(target.data(), source.data(), size);
        benchmark::ClobberMemory();
    }
    const double memcpy_s =
        std::chrono::duration<double>(clock_type::now() - start).count() / reference_rounds;
    double seconds = 0;
    std::size_t rounds = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        auto built = client::encode_shard_push(message);
        benchmark::DoNotOptimize(built.bytes.data());
        seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
        ++rounds;
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["x_memcpy"] = seconds / static_cast<double>(rounds) / memcpy_s;
}
BENCHMARK(BM_ShardEncoding);

// Fills a writer of five int64 columns with `rows` rows, setting `per_row` columns in each.
void fill(client::table_writer& w, std::size_t rows, std::size_t per_row) {
    for (std::size_t r = 0; r < rows; ++r) {
        (void)w.start_row({static_cast<std::int64_t>(r / 1000), static_cast<std::int64_t>(r % 1000) * 1000});
        for (std::size_t c = 0; c < per_row; ++c)
            (void)w.set_value((r + c) % 5, static_cast<std::int64_t>(r));
    }
    w.finish();
}

void BM_BlockFilling(benchmark::State& state, std::size_t per_row) {
    constexpr std::size_t rows = 100'000;
    std::vector<client::batch_column_info> columns;
    for (int c = 0; c < 5; ++c)
        columns.push_back({"t", "c" + std::to_string(c), 3'600'000, 2, c, std::nullopt});
    // The reference: every value and its offset pushed back into plain vectors, five columns.
    const auto start = clock_type::now();
    for (int round = 0; round < 5; ++round) {
        std::vector<std::vector<std::int64_t>> offsets(5), values(5);
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < 5; ++c) {
                offsets[c].push_back(static_cast<std::int64_t>(r));
                values[c].push_back(static_cast<std::int64_t>(r));
            }
        benchmark::DoNotOptimize(values.data());
    }
    const double push_back_s = std::chrono::duration<double>(clock_type::now() - start).count() / 5;
    double seconds = 0;
    std::size_t rounds = 0;
    for (auto _ : state) {
        client::table_writer w(columns, UINT64_MAX);
        const auto t0 = clock_type::now();
        fill(w, rows, per_row);
        seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
        ++rounds;
    }
    state.counters["x_push_back"] = seconds / static_cast<double>(rounds) / push_back_s;
}
BENCHMARK_CAPTURE(BM_BlockFilling, dense, 5);
BENCHMARK_CAPTURE(BM_BlockFilling, sparse, 1);

}  // namespace

BENCHMARK_MAIN();
