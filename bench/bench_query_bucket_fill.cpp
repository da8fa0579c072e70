// The empty-bucket fill beside its reference in the same run.
//
// - BM_FillDayOfSeconds: a count column of 50,000 rows at distinct seconds of one day, in shuffled
//   order, filled over the day in 1-second buckets (86,400 buckets, 36,400 of them appended), over
//   "x_sort": stable-sorting the same 50,000 rows by time, which the fill does first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <vector>

#include "best_of.h"
#include "query/execution/column_fills.h"
#include "query/planner/timestamped_column.h"

namespace {

constexpr std::int64_t day_seconds = 86'400;
constexpr std::size_t row_count = 50'000;

// Shuffling all 86,400 seconds and taking the first 50,000 gives distinct times in no order, so
// the fill has to sort them and then find 36,400 missing seconds. The fixed seed repeats the same
// input in each run.
mvl::query::timestamped_column shuffled_counts() {
    std::vector<std::int64_t> seconds(day_seconds);
    std::iota(seconds.begin(), seconds.end(), std::int64_t{0});
    std::mt19937_64 random(20261227);
    std::shuffle(seconds.begin(), seconds.end(), random);
    mvl::query::timestamped_column c(3, mvl::query::count_column_type);
    c.set_aggregation(mvl::aggregation_type::count);
    c.reserve(row_count);
    for (std::size_t i = 0; i < row_count; ++i) c.append(mvl::timespec{seconds[i], 0}, std::int64_t{1});
    return c;
}

void BM_FillDayOfSeconds(benchmark::State& state) {
    const mvl::query::timestamped_column input = shuffled_counts();
    // The interval runs from 0 to 86,400 s, and the check after the runs expects exactly 86,400
    // rows, seconds 0 to 86,399; a bucket at the end point would be one too many.
    const std::vector<mvl::time::interval> day = {{{0, 0}, {day_seconds, 0}}};
    const mvl::time::duration step{0, 0, 0, 1, 0};

    const auto& rows = input.rows<mvl::query::int64_rows>();
    const double sort_seconds = mvl::bench::best_seconds_of(5, [&] {
        std::vector<std::size_t> order(rows.times.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        // Sorts row indices, not rows, then copies times and values once in sorted order; that
        // copying counts in the reference time too.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return rows.times[a] < rows.times[b]; });
        mvl::query::int64_rows sorted;
        sorted.times.reserve(order.size());
        sorted.values.reserve(order.size());
        for (const std::size_t i : order) {
            sorted.times.push_back(rows.times[i]);
            sorted.values.push_back(rows.values[i]);
        }
        benchmark::DoNotOptimize(sorted);
    });

    double fill_seconds = 0;
    std::size_t filled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // append_range() grows the column in place, so each iteration needs a fresh copy: a second
        // fill of the same column would find no empty bucket. The copy is made before `start`, so
        // fill_seconds leaves it out.
        mvl::query::timestamped_column c = input;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        mvl::query::append_range(c, day, step);
        fill_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        filled = c.size();
        benchmark::DoNotOptimize(c);
    }
    if (filled != static_cast<std::size_t>(day_seconds)) state.SkipWithError("the fill missed buckets");
    // The mean fill time over the best of five sorts: fills totalling 0.030 s in 3 iterations
    // against a sort of 0.005 s give 2.
    state.counters["x_sort"] = fill_seconds / static_cast<double>(state.iterations()) / sort_seconds;
    state.counters["rows"] = static_cast<double>(filled);
}

BENCHMARK(BM_FillDayOfSeconds)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
