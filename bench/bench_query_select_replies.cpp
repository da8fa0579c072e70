// Decoding and merging what the nodes answer to a table's select fetch, beside memcpy of the same
// wire bytes measured in the same run ("x_memcpy" = decode and merge time / memcpy time):
//   - 64 MiB of doubles in 1024 shards of one column, spread over 3 nodes;
//   - the same bytes over 1, 4 and 16 nodes: the time should stay flat with the node count (the
//     shards of later nodes join the held ones by one merge, not one insert each).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "query/execution/select_reply_merges.h"
#include "runtime/serialization/primitives.h"

namespace {

using wire_bytes = std::vector<std::uint8_t>;

constexpr std::size_t total_doubles = 64u << 20 >> 3;  // 64 MiB
constexpr std::size_t shard_count = 1024;
constexpr std::size_t per_shard = total_doubles / shard_count;

void put_varint(wire_bytes& out, std::uint64_t v) {
    std::uint8_t scratch[10];
    const std::size_t n = mvl::serialization::encode_varint(scratch, v);
    out.insert(out.end(), scratch, scratch + n);
}

void put_le(wire_bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One select result per node: the column "t"/"d" as double series, shard s going to node
// s mod nodes, in descending base time so every node's shards interleave with the others'.
std::vector<wire_bytes> replies_for(std::size_t nodes) {
    std::vector<wire_bytes> replies(nodes);
    std::vector<std::vector<std::size_t>> shards(nodes);
    for (std::size_t s = shard_count; s-- > 0;) shards[s % nodes].push_back(s);
    for (std::size_t n = 0; n < nodes; ++n) {
        wire_bytes& out = replies[n];
        out.push_back(1);
        put_varint(out, shards[n].size() * per_shard);
        put_varint(out, 1);
        const std::uint8_t key[] = {21, 1, 't', 1, 'd', 0};
        out.insert(out.end(), key, key + sizeof key);
        out.push_back(2);
        put_varint(out, shards[n].size());
        for (std::size_t s : shards[n]) {
            put_varint(out, 0);
            put_varint(out, s * 60'000);
            put_varint(out, per_shard);
            for (std::size_t i = 0; i < per_shard; ++i) put_le(out, i * 1000);
            put_varint(out, per_shard);
            for (std::size_t i = 0; i < per_shard; ++i) {
                const double v = static_cast<double>(i) * 0.5;
                std::uint64_t raw = 0;
                std::memcpy(&raw, &v, 8);
                put_le(out, raw);
            }
        }
    }
    return replies;
}

double memcpy_seconds(const std::vector<wire_bytes>& replies) {
    std::vector<wire_bytes> copies;
    for (const auto& r : replies) copies.emplace_back(r.size());
    const int rounds = 5;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < rounds; ++k)
        for (std::size_t i = 0; i < replies.size(); ++i) {
            std::memcpy(copies[i].data(), replies[i].data(), replies[i].size());
            benchmark::DoNotOptimize(copies[i].data());
            benchmark::ClobberMemory();
        }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void BM_decode_and_merge_64MiB_of_doubles(benchmark::State& state) {
    const auto replies = replies_for(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (const auto& r : replies) bytes += r.size();
    for (auto _ : state) {
        mvl::query::select_merge_state merged;
        for (const auto& r : replies) {
            mvl::serialization::input_stream in(r.data(), r.size());
            mvl::query::node_results entry;
            if (mvl::serialization::read_node_results(in, entry) ||
                mvl::query::merge_select_entry(merged, std::get<1>(entry)))
                state.SkipWithError("a reply did not merge");
        }
        benchmark::DoNotOptimize(merged.columns.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    state.counters["x_memcpy"] =
        benchmark::Counter(memcpy_seconds(replies) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_memcpy_64MiB_of_doubles(benchmark::State& state) {
    const auto replies = replies_for(3);
    std::vector<wire_bytes> copies;
    for (const auto& r : replies) copies.emplace_back(r.size());
    for (auto _ : state)
        for (std::size_t i = 0; i < replies.size(); ++i) {
            std::memcpy(copies[i].data(), replies[i].data(), replies[i].size());
            benchmark::DoNotOptimize(copies[i].data());
            benchmark::ClobberMemory();
        }
}

}  // namespace

BENCHMARK(BM_decode_and_merge_64MiB_of_doubles)
    ->ArgName("nodes")
    ->Arg(3)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_64MiB_of_doubles)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
