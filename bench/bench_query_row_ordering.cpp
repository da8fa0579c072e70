// ORDER BY over 1M result rows of 4 cells (an int64 key with repeats, a double, a string and a
// tag) beside std::stable_sort of the bare int64 keys, in the same run: "ratio" is the cost of
// sorting whole rows through the cell comparator over that of sorting the keys alone.
// BM_OrderByRowsLimit3: ORDER BY the key DESC LIMIT 3 over the same rows, as the result builder
// keeps them (each built row offered to the keeper of the first rows) and as the sort selects
// them among rows already held, each beside a hand-written stable top 3 of the bare keys
// (std::partial_sort of key and place) in the same run: "x_top_keeper" and "x_top_select".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/best_of.h"
#include "query/shaping/row_ordering.h"

namespace {

constexpr std::size_t row_count = 1'000'000;

std::vector<std::vector<mvl::query::result_cell>> make_rows(std::vector<std::int64_t>& keys) {
    static const char text[] = "symbol";
    std::mt19937_64 random(42);
    std::uniform_int_distribution<std::int64_t> key(0, row_count / 4);  // ties are common
    std::vector<std::vector<mvl::query::result_cell>> rows;
    rows.reserve(row_count);
    keys.clear();
    for (std::size_t i = 0; i < row_count; ++i) {
        std::vector<mvl::query::result_cell> row(4);
        row[0].type = MVL_QUERY_CELL_INT64;
        row[0].value.int64_value = key(random);
        row[1].type = MVL_QUERY_CELL_DOUBLE;
        row[1].value.double_value = static_cast<double>(i) * 0.5;
        row[2].type = MVL_QUERY_CELL_STRING;
        row[2].value.bytes = {text, 6};
        row[3].type = MVL_QUERY_CELL_INT64;
        row[3].value.int64_value = static_cast<std::int64_t>(i);
        keys.push_back(row[0].value.int64_value);
        rows.push_back(std::move(row));
    }
    return rows;
}

void BM_OrderByRows(benchmark::State& state) {
    std::vector<std::int64_t> keys;
    const auto input = make_rows(keys);
    const mvl::query::order_by_column order[] = {{0, mvl::query::ast::sort_order::asc}};
    bool sorted = true;
    double rows_seconds = 0, keys_seconds = 0;
    for (auto _ : state) {
        rows_seconds = 1e9;
        keys_seconds = 1e9;
        for (int round = 0; round < 3; ++round) {
            auto rows = input;
            rows_seconds =
                std::min(rows_seconds, mvl::bench::best_seconds_of(1, [&] {
                             sorted = sorted && mvl::query::sort_result_rows(rows, order, {}) == MVL_SUCCESS;
                         }));
            sorted = sorted && std::is_sorted(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
                         return a[0].value.int64_value < b[0].value.int64_value;
                     });
            auto bare = keys;
            keys_seconds =
                std::min(keys_seconds,
                         mvl::bench::best_seconds_of(1, [&] { std::stable_sort(bare.begin(), bare.end()); }));
            benchmark::DoNotOptimize(bare.data());
        }
        state.SetIterationTime(rows_seconds);
    }
    if (!sorted) state.SkipWithError("the rows were not sorted");
    state.counters["rows"] = row_count;
    state.counters["ns_per_row"] = rows_seconds * 1e9 / row_count;
    state.counters["keys_ns_per_row"] = keys_seconds * 1e9 / row_count;
    state.counters["ratio"] = rows_seconds / keys_seconds;
}

void BM_OrderByRowsLimit3(benchmark::State& state) {
    std::vector<std::int64_t> keys;
    const auto input = make_rows(keys);
    const std::vector<mvl::query::order_by_column> order{{0, mvl::query::ast::sort_order::desc}};
    double keeper_seconds = 0, select_seconds = 0, reference_seconds = 0;
    std::vector<std::int64_t> expected, kept, selected;
    for (auto _ : state) {
        reference_seconds = mvl::bench::best_seconds_of(3, [&] {
            std::vector<std::pair<std::int64_t, std::size_t>> pairs(keys.size());
            for (std::size_t i = 0; i < keys.size(); ++i) pairs[i] = {keys[i], i};
            std::partial_sort(pairs.begin(), pairs.begin() + 3, pairs.end(),
                              [](const auto& a, const auto& b) {
                                  return a.first != b.first ? a.first > b.first : a.second < b.second;
                              });
            expected.clear();
            for (int k = 0; k < 3; ++k) expected.push_back(static_cast<std::int64_t>(pairs[k].second));
        });
        keeper_seconds = mvl::bench::best_seconds_of(3, [&] {
            mvl::query::first_rows_keeper keeper(order, {}, 3);
            std::vector<mvl::query::result_cell> next;
            for (const auto& row : input) {
                next.assign(row.begin(), row.end());  // the row as the assembler builds it
                keeper.offer(next);
            }
            kept.clear();
            const auto width = static_cast<std::uint32_t>(input.empty() ? 0 : input.front().size());
            for (const auto row : keeper.take(width)) kept.push_back(row[3].value.int64_value);
        });
        auto rows = input;
        select_seconds = mvl::bench::best_seconds_of(1, [&] {
            if (mvl::query::sort_result_rows(rows, order, {}, 3) != MVL_SUCCESS) rows.clear();
        });
        selected.clear();
        for (const auto& row : rows) selected.push_back(row[3].value.int64_value);
        state.SetIterationTime(keeper_seconds);
    }
    if (kept != expected || selected != expected)
        state.SkipWithError("the top rows differ from the reference's");
    state.counters["reference_ms"] = reference_seconds * 1e3;
    state.counters["x_top_keeper"] = keeper_seconds / reference_seconds;
    state.counters["x_top_select"] = select_seconds / reference_seconds;
}

}  // namespace

BENCHMARK(BM_OrderByRowsLimit3)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderByRows)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
