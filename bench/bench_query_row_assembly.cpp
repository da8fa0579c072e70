// 1M rows of 4 evaluated columns (int64, double, string, timestamp) assembled into result rows
// and handed out as the caller's view, on the shared-timeline path and on the merge-by-time path
// (the string column one nanosecond off the others' times, so no two rows share a time), beside
// a plain 24-byte copy per cell in the same run: "ratio" is the assembly's time over the copy's;
// and one column selected 1,000 to 4,000 times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "bench/best_of.h"
#include "query/shaping/query_result.h"
#include "query/shaping/row_assembly.h"
#include "runtime/memory/buffer.h"

namespace {

using namespace mvl::query;

constexpr std::size_t row_count = 1'000'000;
constexpr std::size_t column_count = 4;

struct columns {
    std::vector<std::shared_ptr<timestamped_column>> all;
    std::list<selected_entry> items;
};

columns make_columns(bool shared_timeline) {
    columns c;
    for (std::size_t i = 0; i < column_count; ++i) c.all.push_back(std::make_shared<timestamped_column>(2));
    c.all[0]->set_type(MVL_QUERY_CELL_INT64);
    c.all[1]->set_type(MVL_QUERY_CELL_DOUBLE);
    c.all[2]->set_type(MVL_QUERY_CELL_STRING);
    c.all[3]->set_type(MVL_QUERY_CELL_TIMESTAMP);
    for (auto& column : c.all) column->reserve(row_count);
    const char* const symbols[] = {"AAPL", "MSFT", "GOOG", "AMZN"};
    std::vector<mvl::shared_buffer> names;
    for (const char* s : symbols) names.push_back(mvl::make_shared_buffer(s, std::strlen(s)));
    for (std::size_t r = 0; r < row_count; ++r) {
        const mvl::timespec at{static_cast<std::int64_t>(r), 0};
        const mvl::timespec off{static_cast<std::int64_t>(r), shared_timeline ? 0 : 1};
        c.all[0]->append(at, static_cast<std::int64_t>(r));
        c.all[1]->append(at, static_cast<double>(r) * 0.25);
        c.all[2]->append(off, names[r % 4]);
        c.all[3]->append(at, mvl::timespec{static_cast<std::int64_t>(r) * 2, 5});
    }
    const char* const item_names[] = {"i", "d", "s", "t"};
    for (std::uint32_t p = 0; p < column_count; ++p)
        c.items.emplace_back(item_names[p], identifier(item_names[p]), p, false);
    return c;
}

void assemble_into_view(benchmark::State& state, bool shared_timeline) {
    const columns c = make_columns(shared_timeline);
    const std::size_t expected_rows = shared_timeline ? row_count : 2 * row_count;
    bool complete = true;
    double assembly_seconds = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            assembly_seconds =
                std::min(assembly_seconds, mvl::bench::best_seconds_of(1, [&] {
                             row_assembler assembler({"t"}, nullptr, column_count, &c.items, nullptr);
                             std::vector<column_entry> entries;
                             for (std::uint32_t p = 0; p < column_count; ++p)
                                 entries.push_back({c.all[p], 0, p});
                             assembler.add_columns(std::move(entries));
                             query_result result;
                             result.column_names = {"i", "d", "s", "t"};
                             result.rows = std::move(assembler.rows());
                             result.pool = std::move(assembler.pool());
                             const auto object = make_query_result(std::move(result));
                             complete = complete && object->view.row_count == expected_rows;
                             benchmark::DoNotOptimize(object->view.rows);
                         }));
        }
        state.SetIterationTime(assembly_seconds);
    }
    // The reference: every cell of every row copied once as 24 bytes into rows of its own.
    std::vector<result_cell> source(expected_rows * column_count);
    std::vector<std::vector<result_cell>> copies(expected_rows, std::vector<result_cell>(column_count));
    const double copy_seconds = mvl::bench::best_seconds_of(3, [&] {
        for (std::size_t r = 0; r < expected_rows; ++r)
            std::memcpy(copies[r].data(), &source[r * column_count], column_count * sizeof(result_cell));
        benchmark::ClobberMemory();
    });
    if (!complete) state.SkipWithError("the view does not hold every row");
    state.counters["rows"] = static_cast<double>(expected_rows);
    state.counters["ns_per_row"] = assembly_seconds * 1e9 / static_cast<double>(expected_rows);
    state.counters["copy_ns_per_row"] = copy_seconds * 1e9 / static_cast<double>(expected_rows);
    state.counters["ratio"] = assembly_seconds / copy_seconds;
}

void BM_RowsIntoViewSharedTimeline(benchmark::State& state) {
    assemble_into_view(state, true);
}
void BM_RowsIntoViewMergedByTime(benchmark::State& state) {
    assemble_into_view(state, false);
}

// SELECT v, v, ... with `items` items: one column of 100 rows entered at one position once per
// item, so each time gives a row per item. "ns_per_row" stays flat as the items grow when each
// time is one pass over the cursors.
void BM_RepeatedItemsAtOnePosition(benchmark::State& state) {
    const auto items = static_cast<std::uint32_t>(state.range(0));
    constexpr std::size_t times = 100;
    auto v = std::make_shared<timestamped_column>(2);
    v->set_type(MVL_QUERY_CELL_INT64);
    for (std::size_t r = 0; r < times; ++r)
        v->append(mvl::timespec{static_cast<std::int64_t>(r), 0}, static_cast<std::int64_t>(r));
    std::list<selected_entry> selected;
    for (std::uint32_t i = 0; i < items; ++i) selected.emplace_back("", identifier("v"), 0, false);
    std::size_t made = 0;
    double seconds = 1e9;
    for (auto _ : state) {
        seconds = mvl::bench::best_seconds_of(3, [&] {
            row_assembler assembler({"t"}, nullptr, 1, &selected, nullptr);
            std::vector<column_entry> entries(items, column_entry{v, 0, 0});
            assembler.add_columns(std::move(entries));
            made = assembler.rows().size();
            benchmark::DoNotOptimize(assembler.rows().data());
        });
        state.SetIterationTime(seconds);
    }
    if (made != times * items) state.SkipWithError("a row per item and time is missing");
    state.counters["ns_per_row"] = seconds * 1e9 / static_cast<double>(times * items);
}

void item_counts(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(2000)->Arg(4000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_RepeatedItemsAtOnePosition)->Apply(item_counts);
BENCHMARK(BM_RowsIntoViewSharedTimeline)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsIntoViewMergedByTime)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
