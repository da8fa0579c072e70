// A range read of 64 MiB of doubles (8 Mi points in 128 shards) from 1 and 3 stand-in nodes on
// loopback into a points array, beside a raw loopback TCP stream of the same reply bytes
// measured in the same run: "x_raw_tcp" is the read's time over the raw stream's ("hand_back_s"
// the part spent filling the points array), with the client's and the stand-in's CPU per MB
// beside the floor of a receive into fresh pages (cpu_meter.h). The shards are spread over the nodes, each
// node answering with its share in one reply prepared once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/cpu_meter.h"
#include "bench/raw_tcp_reference.h"
#include "client/api.h"
#include "client/api/handle.h"
#include "client/requests/range_reads.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/range_answers.h"

namespace {

using namespace mvl;
using clock_type = std::chrono::steady_clock;

constexpr std::size_t shard_count = 128;
constexpr std::size_t points_per_shard = 65'536;  // 128 x 65,536 x 8 bytes = 64 MiB of values
constexpr std::uint64_t shard_ms = 1000;

// Node n's reply: the kind byte, then the chunks of the shards n, n + nodes, ...
std::vector<std::uint8_t> node_reply(std::size_t node, std::size_t nodes) {
    std::vector<std::uint8_t> out{0};
    testing::put_varint(out, (shard_count - node + nodes - 1) / nodes);
    std::vector<std::int64_t> offsets(points_per_shard);
    std::vector<double> values(points_per_shard);
    for (std::size_t p = 0; p < points_per_shard; ++p) {
        offsets[p] = static_cast<std::int64_t>(p * 10'000);
        values[p] = static_cast<double>(p) * 0.25;
    }
    for (std::size_t s = node; s < shard_count; s += nodes) {
        testing::put_varint(out, shard_ms);
        testing::put_varint(out, s * shard_ms);
        testing::put_plain(out, offsets);
        testing::put_plain(out, values);
    }
    return out;
}

void BM_RangeReadIntoPoints(benchmark::State& state) {
    const auto nodes = static_cast<std::size_t>(state.range(0));
    auto cluster = testing::cluster::start(nodes);
    std::size_t reply_bytes = 0;
    for (std::size_t n = 0; n < nodes; ++n) {
        auto reply = std::make_shared<const std::vector<std::uint8_t>>(node_reply(n, nodes));
        reply_bytes += reply->size();
        cluster->node(n).handlers().set(115, [reply](testing::carrier_call&) {
            testing::carrier_answer a;
            a.shared_content = reply;
            return a;
        });
    }
    mvl_handle_t h = nullptr;
    const std::string uri = cluster->uri();
    if (mvl_open(&h, MVL_P_TCP) != MVL_SUCCESS || mvl_connect(h, uri.c_str()) != MVL_SUCCESS) {
        state.SkipWithError("connect failed");
        mvl_close(h);
        return;
    }
    api::handle& handle = *api::handle::from_c(h);
    const double reference = bench::raw_stream_seconds(reply_bytes, 1 << 20);
    const double fresh_receive = bench::fresh_receive_cpu_seconds(reply_bytes, 1 << 20);
    bench::cpu_meter cpu(*cluster);
    const client::range_table table{"bench", static_cast<std::int64_t>(shard_ms)};
    const client::range_column column{client::column_type::real, 0};
    const std::vector<time::interval> ranges = {{{0, 0}, {static_cast<std::int64_t>(shard_count), 0}}};
    double seconds = 0;
    double hand_back_seconds = 0;
    std::size_t rounds = 0;
    for (auto _ : state) {
        cpu.start();
        const auto start = clock_type::now();
        client::frame_shards<double> records;
        client::double_point* points = nullptr;
        std::size_t count = 0;
        mvl_error_t status =
            client::send_ts_get_ranges<0>(handle, {}, table, &column, ranges, 0, {}, records);
        const auto received = clock_type::now();
        if (status == MVL_SUCCESS) status = client::make_points_array(handle, records, points, count);
        const auto done = clock_type::now();
        cpu.stop();
        seconds += std::chrono::duration<double>(done - start).count();
        hand_back_seconds += std::chrono::duration<double>(done - received).count();
        ++rounds;
        if (status != MVL_SUCCESS || count != shard_count * points_per_shard)
            state.SkipWithError("read failed");
        state.PauseTiming();
        handle.objects().release(points);
        for (std::size_t n = 0; n < nodes; ++n) cluster->node(n).log().clear();
        state.ResumeTiming();
    }
    mvl_close(h);
    state.counters["MB"] = static_cast<double>(reply_bytes) / 1e6;
    state.counters["raw_tcp_s"] = reference;
    const double per_round = 1.0 / static_cast<double>(rounds ? rounds : 1);
    state.counters["x_raw_tcp"] = seconds * per_round / reference;
    state.counters["hand_back_s"] = hand_back_seconds * per_round;
    cpu.report(state, static_cast<double>(reply_bytes) / 1e6, rounds, fresh_receive);
}
BENCHMARK(BM_RangeReadIntoPoints)->Arg(1)->Arg(3)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
