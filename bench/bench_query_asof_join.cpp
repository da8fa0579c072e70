// The ASOF join's result steps beside their references in the same run.
//
// - BM_AsofLeftAlignment: an ASOF LEFT alignment of a right column of 1M rows onto a left
//   timeline of 1M points (interleaved times, CONSTANT, FORWARD), over "x_merge": std::merge of
//   the two time arrays, the least a walk over both must do.
// - BM_JoinedRowFilter: the WHERE filter over 1M joined rows of two columns (x > 0.5, half of the
//   rows kept), over "x_loop": a typed loop comparing the doubles and copying the kept rows. The
//   filter binds and folds a condition per row; the ratio is printed, not held to a goal.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "best_of.h"
#include "query/planner/timestamped_column.h"
#include "query/shaping/asof_fill.h"
#include "query/shaping/joined_row_filter.h"
#include "query/tree/condition.h"

namespace {

constexpr std::size_t row_count = 1'000'000;

std::vector<mvl::timespec> times_from(std::int64_t first) {
    std::vector<mvl::timespec> times(row_count);
    for (std::size_t i = 0; i < row_count; ++i) times[i] = {first + 2 * static_cast<std::int64_t>(i), 0};
    return times;
}

mvl::query::timestamped_column doubles_at(const std::vector<mvl::timespec>& times, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    mvl::query::timestamped_column c(2, 0);
    c.reserve(times.size());
    for (const mvl::timespec& t : times) c.append(t, value(random));
    return c;
}

void BM_AsofLeftAlignment(benchmark::State& state) {
    const std::vector<mvl::timespec> left = times_from(0);
    const std::vector<mvl::timespec> right_times = times_from(1);
    const mvl::query::timestamped_column right = doubles_at(right_times, 20261228);
    const mvl::query::interpolation_spec spec{mvl::query::interpolation_type::constant,
                                              mvl::query::interpolation_direction::forward};

    const double merge_seconds = mvl::bench::best_seconds_of(5, [&] {
        std::vector<mvl::timespec> merged(left.size() + right_times.size());
        std::merge(left.begin(), left.end(), right_times.begin(), right_times.end(), merged.begin());
        benchmark::DoNotOptimize(merged);
    });

    double align_seconds = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mvl::query::timestamped_column c = right;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        mvl::query::align_column_to_timeline(c, left, spec);
        align_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rows = c.size();
        benchmark::DoNotOptimize(c);
    }
    if (rows != left.size()) state.SkipWithError("the alignment missed points");
    state.counters["x_merge"] = align_seconds / static_cast<double>(state.iterations()) / merge_seconds;
    state.counters["rows"] = static_cast<double>(rows);
}

mvl::query::column_request_key key_of(const char* column) {
    mvl::query::column_request_key key;
    key.column = {{}, "t", column};
    return key;
}

void BM_JoinedRowFilter(benchmark::State& state) {
    const std::vector<mvl::timespec> times = times_from(0);
    const auto x = std::make_shared<mvl::query::timestamped_column>(doubles_at(times, 1));
    const auto y = std::make_shared<mvl::query::timestamped_column>(doubles_at(times, 2));
    using condition = mvl::query::v0::conditional_expression;
    const condition where(mvl::query::make_binary_condition<mvl::query::greater>(
        condition(mvl::query::identifier("t", "x")), condition(0.5)));

    const auto& xs = x->rows<mvl::query::double_rows>();
    const auto& ys = y->rows<mvl::query::double_rows>();
    const double loop_seconds = mvl::bench::best_seconds_of(5, [&] {
        mvl::query::double_rows kept_x;
        mvl::query::double_rows kept_y;
        kept_x.times.reserve(row_count);
        kept_x.values.reserve(row_count);
        kept_y.times.reserve(row_count);
        kept_y.values.reserve(row_count);
        for (std::size_t i = 0; i < row_count; ++i) {
            if (!(xs.values[i] > 0.5)) continue;
            kept_x.times.push_back(xs.times[i]);
            kept_x.values.push_back(xs.values[i]);
            kept_y.times.push_back(ys.times[i]);
            kept_y.values.push_back(ys.values[i]);
        }
        benchmark::DoNotOptimize(kept_x);
        benchmark::DoNotOptimize(kept_y);
    });

    double filter_seconds = 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mvl::query::column_request_table columns;
        columns[key_of("x")] = x;
        columns[key_of("y")] = y;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const mvl_error_t status = mvl::query::filter_joined_rows(where, columns);
        filter_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != MVL_SUCCESS) state.SkipWithError("the filter failed");
        kept = columns[key_of("x")]->size();
        benchmark::DoNotOptimize(columns);
    }
    if (kept == 0 || kept == row_count) state.SkipWithError("the filter kept no or every row");
    state.counters["x_loop"] = filter_seconds / static_cast<double>(state.iterations()) / loop_seconds;
    state.counters["kept"] = static_cast<double>(kept);
}

BENCHMARK(BM_AsofLeftAlignment)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JoinedRowFilter)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
