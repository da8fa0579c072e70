// RESTRICT TO across tables beside its reference in the same run.
//
// - BM_RestrictManyTables: 256 tables of 4,000 rows each over only 64 distinct seconds (runs of
//   about 60 equal times in every table, every time met by every table), restricted by max over
//   doubles, a second column per table losing the same rows; over "x_sort": stable-sorting all
//   1,024,000 time points once, the least a merge by time could cost.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "best_of.h"
#include "query/execution/restrict_deduplication.h"

namespace {

using namespace mvl;

constexpr std::size_t table_count = 256;
constexpr std::size_t rows_per_table = 4'000;
constexpr std::int64_t distinct_seconds = 64;

struct statement {
    std::set<query::named_table> tables;
    std::list<query::selected_entry> selected;
    query::statement_environment environment;
};

query::column_request_key key_of(const std::string& table, const std::string& column) {
    query::column_request_key key;
    key.column = {api::entry_key(table).id, table, column};
    return key;
}

void fill(statement& s, std::vector<mvl::timespec>& all_times) {
    s.environment.tables = &s.tables;
    s.environment.selected = &s.selected;
    s.environment.restriction.kind = static_cast<std::uint8_t>(aggregation_type::max);
    s.environment.restriction.column = {{}, std::string(), "v"};
    s.environment.restricted = true;
    std::mt19937_64 random(60203);
    for (std::size_t t = 0; t < table_count; ++t) {
        const std::string name = fmt::format("t{:04}", t);
        query::insert_table_name(s.tables, api::entry_key(name));
        std::vector<std::int64_t> seconds(rows_per_table);
        for (auto& v : seconds) v = static_cast<std::int64_t>(random() % distinct_seconds);
        std::sort(seconds.begin(), seconds.end());
        auto v = std::make_shared<query::timestamped_column>(query::rows_from_nodes, 0);
        auto w = std::make_shared<query::timestamped_column>(query::rows_from_nodes, 2);
        v->reserve(rows_per_table);
        w->reserve(rows_per_table);
        for (const std::int64_t second : seconds) {
            v->append(mvl::timespec{second, 0}, static_cast<double>(random() % 1000));
            w->append(mvl::timespec{second, 0}, static_cast<std::int64_t>(second));
            all_times.push_back({second, 0});
        }
        s.environment.columns[key_of(name, "v")] = v;
        s.environment.columns[key_of(name, "w")] = w;
    }
}

void BM_RestrictManyTables(benchmark::State& state) {
    std::vector<mvl::timespec> all_times;
    statement input;
    fill(input, all_times);
    std::shuffle(all_times.begin(), all_times.end(), std::mt19937_64(1));
    const double sort_seconds = mvl::bench::best_seconds_of(3, [&] {
        std::vector<mvl::timespec> sorted = all_times;
        std::stable_sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted);
    });

    double restrict_seconds = 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        statement s;
        s.tables = input.tables;
        s.environment.tables = &s.tables;
        s.environment.selected = &s.selected;
        s.environment.restriction = input.environment.restriction;
        s.environment.restricted = true;
        for (const auto& [key, column] : input.environment.columns)
            s.environment.columns[key] = std::make_shared<query::timestamped_column>(*column);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (query::prune_column_requests(s.environment) != MVL_SUCCESS) state.SkipWithError("refused");
        restrict_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        kept = 0;
        for (const auto& [key, column] : s.environment.columns)
            if (key.column.column == "v") kept += column->size();
    }
    // Every time keeps as many rows as the table with most rows at it had; never fewer than one.
    if (kept < static_cast<std::size_t>(distinct_seconds)) state.SkipWithError("rows lost");
    state.counters["x_sort"] = restrict_seconds / static_cast<double>(state.iterations()) / sort_seconds;
    state.counters["kept"] = static_cast<double>(kept);
}

BENCHMARK(BM_RestrictManyTables)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
