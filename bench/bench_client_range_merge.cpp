// Merging the range-read replies of 1, 4 and 16 nodes into the shard records, beside inserting
// the same number of shard keys into a plain std::map measured in the same run: "x_map_insert"
// is the merge time over the map time. Every node answers 4,096 shards of 16 points, one in
// four of them also answered by the next node (replicas), so a merge that stays linear in the
// replies keeps the ratio flat from 1 to 16 nodes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <vector>

#include "client/requests/range_reads.h"

namespace {

using clock_type = std::chrono::steady_clock;
using mvl::protocol::double_chunks;

constexpr std::size_t shards_per_node = 4096;
constexpr std::size_t points_per_shard = 16;

double_chunks node_reply(std::size_t node) {
    double_chunks chunks(shards_per_node);
    for (std::size_t i = 0; i < shards_per_node; ++i) {
        // Shards interleave over the nodes; every fourth one is the previous node's as well.
        const std::size_t owner = i % 4 == 0 && node > 0 ? node - 1 : node;
        chunks[i].base_time_ms = (i * 64 + owner) * 1000;
        for (std::size_t p = 0; p < points_per_shard; ++p) {
            chunks[i].offsets.push_back(static_cast<std::int64_t>(p));
            chunks[i].values.push_back(static_cast<double>(p));
        }
    }
    return chunks;
}

void BM_MergeRangeReplies(benchmark::State& state) {
    const auto nodes = static_cast<std::size_t>(state.range(0));
    std::vector<double_chunks> replies;
    for (std::size_t n = 0; n < nodes; ++n) replies.push_back(node_reply(n));
    double merge_seconds = 0;
    double map_seconds = 0;
    for (auto _ : state) {
        std::vector<double_chunks> copies = replies;
        mvl::client::shard_records<mvl::protocol::double_column_chunk> records;
        auto start = clock_type::now();
        for (auto& reply : copies) mvl::client::keep_shards(records, std::move(reply));
        merge_seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        benchmark::DoNotOptimize(records.shards.size());

        std::map<std::int64_t, std::size_t> plain;
        start = clock_type::now();
        for (const auto& reply : replies)
            for (const auto& chunk : reply)
                plain.try_emplace(static_cast<std::int64_t>(chunk.base_time_ms), 0);
        map_seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        benchmark::DoNotOptimize(plain.size());
    }
    state.counters["x_map_insert"] = merge_seconds / map_seconds;
    state.counters["shards"] = static_cast<double>(nodes * shards_per_node);
}

}  // namespace

BENCHMARK(BM_MergeRangeReplies)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
