// Received points appended to a result column beside a memcpy of the same points, in one run.
//
// - BM_AppendSortedDoubles: 1,000,000 double points in time order appended to an empty column;
//   "x_memcpy" is the append's time over a memcpy of the received array. Sorted input is never
//   re-sorted, so the append costs about one copy of times and values.
// - BM_AppendShuffledDoubles: the same points in shuffled order, which the append must sort;
//   "x_sorted" is its time over the sorted append's, showing what the skipped sort is worth, and
//   "x_stable_sort" its time over a stable sort by time of a copy of the same shuffled points,
//   the least an append that must order them does.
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

BENCHMARK(BM_AppendSortedDoubles)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendShuffledDoubles)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
