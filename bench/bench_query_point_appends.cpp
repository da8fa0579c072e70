// Received points appended to a result column beside a memcpy of the same points, in one run.
//
// - BM_AppendSortedDoubles: 1,000,000 double points in time order appended to an empty column;
//   "x_memcpy" is the append's time over a memcpy of the received array. Sorted input is never
//   re-sorted, so the append costs about one copy of times and values.
// - BM_AppendShuffledDoubles: the same points in shuffled order, which the append must sort;
//   "x_sorted" is its time over the sorted append's, showing what the skipped sort is worth, and
//   "x_stable_sort" its time over a stable sort by time of a copy of the same shuffled points,
//   the least an append that must order them does.
// - BM_TakeShardRecords: 1,000,000 received double points in 24 shard chunks taken into an empty
//   column (the range read's road: each point's time computed from its shard's base and offset);
//   "x_memcpy" is its time over a memcpy of the chunks' bytes (offsets and values) into a buffer
//   already mapped, "ns_point" its time a point.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "best_of.h"
#include "query/execution/point_appends.h"

namespace {

constexpr std::size_t point_count = 1'000'000;

std::vector<mvl::client::double_point> sorted_points() {
    std::vector<mvl::client::double_point> points(point_count);
    for (std::size_t i = 0; i < point_count; ++i)
        points[i] = {{static_cast<std::int64_t>(i / 1000), static_cast<std::int64_t>(i % 1000) * 1000},
                     double(i)};
    return points;
}

double append_seconds(const std::vector<mvl::client::double_point>& points) {
    return mvl::bench::best_seconds_of(5, [&] {
        mvl::query::timestamped_column column(0, 0);
        mvl::query::append_points(points, column);
        if (column.size() != points.size()) std::abort();
        benchmark::DoNotOptimize(column);
    });
}

void BM_AppendSortedDoubles(benchmark::State& state) {
    const std::vector<mvl::client::double_point> points = sorted_points();
    std::vector<mvl::client::double_point> copy(points.size());
    const double memcpy_seconds = mvl::bench::best_seconds_of(5, [&] {
        std::memcpy(copy.data(), points.data(), points.size() * sizeof(points[0]));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    });
    double total = 0;
    for (auto _ : state) total += append_seconds(points);
    state.counters["x_memcpy"] = total / static_cast<double>(state.iterations()) / memcpy_seconds;
    state.counters["points"] = static_cast<double>(point_count);
}

void BM_AppendShuffledDoubles(benchmark::State& state) {
    const std::vector<mvl::client::double_point> sorted = sorted_points();
    std::vector<mvl::client::double_point> shuffled = sorted;
    std::mt19937_64 random(20261227);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    const double sorted_seconds = append_seconds(sorted);
    std::vector<mvl::client::double_point> copy;
    const double stable_sort_seconds = mvl::bench::best_seconds_of(5, [&] {
        copy = shuffled;
        std::stable_sort(copy.begin(), copy.end(),
                         [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
        benchmark::DoNotOptimize(copy.data());
    });
    if (copy.front().value != sorted.front().value || copy.back().value != sorted.back().value)
        state.SkipWithError("the reference sort does not order the points");
    double total = 0;
    for (auto _ : state) total += append_seconds(shuffled);
    state.counters["x_sorted"] = total / static_cast<double>(state.iterations()) / sorted_seconds;
    state.counters["x_stable_sort"] = total / static_cast<double>(state.iterations()) / stable_sort_seconds;
}

void received_shards(mvl::client::shard_records<mvl::protocol::double_column_chunk>& records) {
    constexpr std::size_t shards = 24;
    constexpr std::int64_t hour_ms = 3'600'000;
    for (std::size_t s = 0; s < shards; ++s) {
        mvl::protocol::double_column_chunk& chunk = records.shards[static_cast<std::int64_t>(s) * hour_ms];
        chunk.base_time_ms = s * hour_ms;
        const std::size_t n = point_count / shards;
        chunk.offsets.resize(n);
        chunk.values.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            chunk.offsets[i] =
                static_cast<std::int64_t>(i) * 86'400'000'000'000LL / static_cast<std::int64_t>(point_count);
            chunk.values[i] = static_cast<double>(i % 1000) * 0.25;
        }
    }
}

void BM_TakeShardRecords(benchmark::State& state) {
    mvl::client::shard_records<mvl::protocol::double_column_chunk> prototype;
    received_shards(prototype);
    const std::size_t points = mvl::client::points_in(prototype);
    std::vector<char> copy(points * 16);
    std::memset(copy.data(), 1, copy.size());
    const double memcpy_seconds = mvl::bench::best_seconds_of(5, [&] {
        char* at = copy.data();
        for (const auto& [base, chunk] : prototype.shards) {
            std::memcpy(at, chunk.offsets.data(), chunk.offsets.size() * 8);
            std::memcpy(at + chunk.offsets.size() * 8, chunk.values.data(), chunk.values.size() * 8);
            at += chunk.offsets.size() * 16;
        }
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    });
    double best = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            mvl::client::shard_records<mvl::protocol::double_column_chunk> records;
            for (const auto& [base, chunk] : prototype.shards) records.shards[base] = chunk;
            mvl::query::timestamped_column column(0, 0);
            const auto start = std::chrono::steady_clock::now();
            mvl::query::take_records(records, column);
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (column.size() != points) std::abort();
            benchmark::DoNotOptimize(column);
        }
    }
    state.counters["x_memcpy"] = best / memcpy_seconds;
    state.counters["ns_point"] = best * 1e9 / static_cast<double>(points);
    state.counters["take_ms"] = best * 1e3;
}

BENCHMARK(BM_AppendSortedDoubles)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendShuffledDoubles)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TakeShardRecords)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
