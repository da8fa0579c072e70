// The C range and blob calls against stand-in nodes, each beside a reference measured in the same
// run:
// - mvl_ts_double_get_ranges of 10M points answered by 1 and 3 nodes, over raw loopback TCP
//   streaming the same reply bytes ("x_raw_tcp");
// - mvl_ts_double_insert_truncate of 10M points to 1 and 3 discarding nodes, over raw loopback TCP
//   streaming their 16 payload bytes per point (the best of five streams, with their spread):
//   the first call apart ("first_x_raw_tcp") from the repeats ("x_raw_tcp"); and over raw frames
//   of the sizes each node received and answered in the last call, from a thread per node
//   ("x_frames_tcp", "first_x_frames_tcp") and from one thread, as the client's event loop
//   sends them ("x_frames_1t_tcp", "first_x_frames_1t_tcp");
// - mvl_blob_get of a 64-byte blob, over a raw loopback round trip of 64 bytes each way
//   ("x_raw_round_trip").
// The two range calls also give the client's and the stand-in's CPU per MB moved, beside the
// floor of a receive into fresh pages (cpu_meter.h).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/cluster_frames.h"
#include "bench/cpu_meter.h"
#include "bench/raw_tcp_reference.h"
#include "client/api.h"
#include "tests/cluster/cluster.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::size_t point_count = 10'000'000;
constexpr std::int64_t shard_ms = 10'000;
constexpr std::size_t points_per_shard = 10'000;  // one point per millisecond
const mvl_ts_range everything = {{0, 0}, {static_cast<std::int64_t>(point_count / 1000) + 1, 0}};

void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_raw(std::vector<std::uint8_t>& out, const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// The range reply of node k of n: every n-th shard, starting at shard k.
std::vector<std::uint8_t> range_reply(std::size_t k, std::size_t n) {
    const std::size_t shards = point_count / points_per_shard;
    std::vector<std::uint8_t> out{0};
    put_varint(out, (shards - k + n - 1) / n);
    std::vector<std::int64_t> offsets(points_per_shard);
    std::vector<double> values(points_per_shard);
    for (std::size_t i = 0; i < points_per_shard; ++i) {
        offsets[i] = static_cast<std::int64_t>(i) * 1'000'000;
        values[i] = static_cast<double>(i) * 0.5;
    }
    for (std::size_t s = k; s < shards; s += n) {
        put_varint(out, shard_ms);
        put_varint(out, s * shard_ms);
        put_varint(out, points_per_shard);
        put_raw(out, offsets.data(), offsets.size() * 8);
        put_varint(out, points_per_shard);
        put_raw(out, values.data(), values.size() * 8);
    }
    return out;
}

struct connected {
    std::unique_ptr<mvl::testing::cluster> nodes;
    mvl_handle_t h = nullptr;

    explicit connected(std::size_t n) : nodes(mvl::testing::cluster::start(n)) {
        mvl::testing::stored_table table;
        table.shard_size_ms = shard_ms;
        table.columns = {{"d", 0, ""}};
        const std::size_t owner = nodes->owner_of(mvl::chord::make_id("bench", 6));
        nodes->node(owner).tables().put("bench", table);
        mvl::testing::stored_entry entry;
        entry.type = mvl::testing::entry_types::table;
        nodes->node(owner).store().put("bench", entry);
        const std::string uri = nodes->uri();
        if (mvl_open(&h, MVL_P_TCP) != MVL_SUCCESS || mvl_connect(h, uri.c_str()) != MVL_SUCCESS) {
            mvl_close(h);
            h = nullptr;
        }
    }
    ~connected() {
        if (h != nullptr) mvl_close(h);
    }
};

void BM_DoubleGetRanges(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    connected c(n);
    if (c.h == nullptr) {
        state.SkipWithError("connect failed");
        return;
    }
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < n; ++k) {
        auto reply = std::make_shared<const std::vector<std::uint8_t>>(range_reply(k, n));
        bytes += reply->size();
        c.nodes->node(k).handlers().set(115, [reply](mvl::testing::carrier_call&) {
            mvl::testing::carrier_answer a;
            a.shared_content = reply;
            return a;
        });
    }
    const double reference = mvl::bench::raw_stream_seconds(bytes, 1 << 20);
    const double fresh_receive = mvl::bench::fresh_receive_cpu_seconds(bytes, 1 << 20);
    mvl::bench::cpu_meter cpu(*c.nodes);
    double seconds = 0;
    std::size_t rounds = 0;
    for (auto _ : state) {
        mvl_ts_double_point* points = nullptr;
        std::size_t count = 0;
        cpu.start();
        const auto start = clock_type::now();
        const mvl_error_t s = mvl_ts_double_get_ranges(c.h, "bench", "d", &everything, 1, &points, &count);
        seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        cpu.stop();
        ++rounds;
        if (s != MVL_SUCCESS || count != point_count) state.SkipWithError("read failed");
        mvl_release(c.h, points);
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["x_raw_tcp"] = seconds / static_cast<double>(rounds ? rounds : 1) / reference;
    cpu.report(state, static_cast<double>(bytes) / 1e6, rounds, fresh_receive);
}
BENCHMARK(BM_DoubleGetRanges)->Arg(1)->Arg(3)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_DoubleInsertTruncate(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    connected c(n);
    if (c.h == nullptr) {
        state.SkipWithError("connect failed");
        return;
    }
    for (std::size_t k = 0; k < n; ++k) c.nodes->node(k).shards().discard(true);
    std::vector<mvl_ts_double_point> points(point_count);
    for (std::size_t i = 0; i < point_count; ++i)
        points[i] = {{static_cast<std::int64_t>(i / 1000), static_cast<std::int64_t>(i % 1000) * 1'000'000},
                     static_cast<double>(i)};
    const mvl::bench::stream_reference reference =
        mvl::bench::raw_stream_reference(16 * point_count, 1 << 20);
    const double fresh_receive = mvl::bench::fresh_receive_cpu_seconds(16 * point_count, 1 << 20);
    mvl::bench::cpu_meter cpu(*c.nodes);
    mvl::bench::first_and_repeats runs;
    std::vector<std::vector<mvl::bench::frame_exchange>> frames;
    for (auto _ : state) {
        cpu.start();
        const auto start = clock_type::now();
        const mvl_error_t s =
            mvl_ts_double_insert_truncate(c.h, "bench", "d", &everything, 1, points.data(), points.size());
        runs.add(std::chrono::duration<double>(clock_type::now() - start).count());
        cpu.stop();
        if (s != MVL_SUCCESS) state.SkipWithError("insert failed");
        state.PauseTiming();
        frames = mvl::bench::frames_of(*c.nodes);
        for (std::size_t k = 0; k < n; ++k) c.nodes->node(k).log().clear();
        state.ResumeTiming();
    }
    mvl::bench::report_frames_references(state, reference, frames, runs);
    cpu.report(state, 16.0 * point_count / 1e6, runs.runs, fresh_receive);
}
BENCHMARK(BM_DoubleInsertTruncate)->Arg(1)->Arg(3)->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_BlobGet(benchmark::State& state) {
    connected c(1);
    if (c.h == nullptr) {
        state.SkipWithError("connect failed");
        return;
    }
    const std::string content(64, 'b');
    if (mvl_blob_update(c.h, "blob", content.data(), content.size(), 0) != MVL_CREATED) {
        state.SkipWithError("blob write failed");
        return;
    }
    const double reference = mvl::bench::raw_round_trip_seconds(64, 64);
    double seconds = 0;
    std::size_t rounds = 0;
    for (auto _ : state) {
        const void* got = nullptr;
        std::size_t length = 0;
        const auto start = clock_type::now();
        const mvl_error_t s = mvl_blob_get(c.h, "blob", &got, &length);
        seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        ++rounds;
        if (s != MVL_SUCCESS || length != 64) state.SkipWithError("blob read failed");
        mvl_release(c.h, got);
        state.PauseTiming();
        c.nodes->node(0).log().clear();
        state.ResumeTiming();
    }
    state.counters["x_raw_round_trip"] = seconds / static_cast<double>(rounds ? rounds : 1) / reference;
}
BENCHMARK(BM_BlobGet)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
