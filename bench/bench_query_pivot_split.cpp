// The PIVOT step over 1M rows of one table whose int64 PIVOT column holds 100 values, with one
// int64 value column, beside its reference measured in the same run: a tsl::robin_map group-by
// loop that appends each row's value to its value's vector. "ratio" is the PIVOT's time over the
// reference's; the PIVOT also copies times, builds the result columns and sorts them once.
#include <benchmark/benchmark.h>
#include <tsl/robin_map.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "best_of.h"
#include "query/execution/pivot_step.h"
#include "query/runner/query_context.h"

namespace {

constexpr std::size_t rows = 1'000'000;
constexpr std::int64_t values = 100;

std::shared_ptr<mvl::query::timestamped_column> column_of(const std::vector<std::int64_t>& v) {
    auto column = std::make_shared<mvl::query::timestamped_column>(mvl::query::rows_from_nodes, 2);
    column->reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        column->append(mvl::timespec{static_cast<std::int64_t>(i), 0}, std::int64_t(v[i]));
    return column;
}

mvl::query::column_request_key key_of(const std::string& column) {
    mvl::query::column_request_key key;
    key.column = mvl::query::table_column_id{mvl::chord::make_id("t", 2), "t", column};
    return key;
}

void BM_PivotSplit(benchmark::State& state) {
    std::vector<std::int64_t> pivot(rows);
    std::vector<std::int64_t> prices(rows);
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t i = 0; i < rows; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        pivot[i] = static_cast<std::int64_t>(x % values) - 50;
        prices[i] = static_cast<std::int64_t>(i);
    }
    const auto pivot_column = column_of(pivot);
    const auto price_column = column_of(prices);

    std::size_t groups = 0;
    const double reference = mvl::bench::best_seconds_of(3, [&] {
        tsl::robin_map<std::int64_t, std::vector<std::int64_t>> by_value;
        for (std::size_t i = 0; i < rows; ++i) by_value[pivot[i]].push_back(prices[i]);
        groups = by_value.size();
        benchmark::DoNotOptimize(by_value);
    });
    double best = 0;
    bool pivoted = true;
    for (auto _ : state) {
        best = 1e9;
        for (int round = 0; round < 3; ++round) {
            mvl::query::query_context context(nullptr);
            context.from.left.tables.insert(mvl::query::identifier("t"));
            context.pivot.column = "k";
            context.pivot.column_type = 2;
            context.pivot.value_columns.push_back(mvl::query::identifier("t", "price"));
            context.environment.columns[key_of("k")] = pivot_column;
            context.environment.columns[key_of("price")] = price_column;
            best = std::min(best, mvl::bench::best_seconds_of(1, [&] {
                                pivoted = pivoted && mvl::query::run_pivot(context) == MVL_SUCCESS;
                            }));
            pivoted = pivoted && context.output_names.size() == groups;
        }
        state.SetIterationTime(best);
    }
    if (!pivoted) state.SkipWithError("the PIVOT did not give one column per value");
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["values"] = static_cast<double>(groups);
    state.counters["ns_per_row"] = best * 1e9 / rows;
    state.counters["reference_ns_per_row"] = reference * 1e9 / rows;
    state.counters["ratio"] = best / reference;
}

}  // namespace

BENCHMARK(BM_PivotSplit)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
