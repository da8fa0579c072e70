// A GROUP BY SELECT that three stand-in nodes group: count(v) and sum(v) by 1-minute buckets over
// 1M rows (24 hour shards spread over the nodes), the nodes' groups merged per table and turned
// into result columns with the empty minutes filled; beside a hand-written loop that buckets the
// same rows into per-minute counts and sums in the same run ("x_loop" = the SELECT's time / the
// loop's). The nodes' own grouping is part of the SELECT's time: it is what a reader waits for;
// "columns_ms" is the client's share after the replies, the groups turned into result columns.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/best_of.h"
#include "bench/minute_sums_reference.h"
#include "client/api.h"
#include "query/execution/group_by_replies.h"
#include "tests/cluster/cluster.h"
#include "tests/runner/grouped_fetch_testing.h"

namespace {

using namespace mvl;
namespace gf = mvl::query::grouped_fetch_testing;

constexpr std::size_t total_rows = 1'000'000;
constexpr std::int64_t hours = 24;
constexpr std::size_t rows_per_hour = total_rows / hours + 1;
constexpr std::uint8_t count_code = 8, sum_code = 9;

struct fixture {
    std::unique_ptr<testing::cluster> cluster = testing::cluster::start(3);
    mvl_handle_t h = nullptr;
    std::unique_ptr<gf::grouped_fetch> fetch;
    // The same rows for the loop: times in nanoseconds since the epoch, values.
    std::vector<std::int64_t> times;
    std::vector<double> values;
    query::column_request_map requests;
    double merge_seconds = 0;  // of the last SELECT: its groups into result columns

    fixture() {
        mvl_open(&h, MVL_P_TCP);
        const std::string uri = cluster->uri();
        if (mvl_connect(h, uri.c_str()) != MVL_SUCCESS) std::abort();
        fetch = std::make_unique<gf::grouped_fetch>(gf::grouped_fetch{*cluster, *api::handle::from_c(h), {}});
        const std::int64_t step_ns = gf::hour_ms * 1'000'000 / static_cast<std::int64_t>(rows_per_hour);
        std::size_t stored = 0;
        for (std::int64_t hour = 0; hour < hours && stored < total_rows; ++hour) {
            std::vector<std::int64_t> offsets;
            std::vector<double> hour_values;
            for (std::size_t i = 0; i < rows_per_hour && stored < total_rows; ++i, ++stored) {
                const std::int64_t offset = static_cast<std::int64_t>(i) * step_ns;
                offsets.push_back(offset);
                hour_values.push_back(static_cast<double>(stored % 1000) * 0.25);
                times.push_back(hour * gf::hour_ms * 1'000'000 + offset);
                values.push_back(hour_values.back());
            }
            fetch->store("t", hour * gf::hour_ms, std::move(offsets), gf::v_index, std::move(hour_values));
        }
        for (std::uint8_t code : {count_code, sum_code}) {
            query::column_request_details d;
            d.type = 0;
            d.value = gf::v_index;
            requests.emplace(gf::request_key("t", code), d);
        }
    }
    ~fixture() { mvl_close(h); }

    // The rows of the result: every minute of the day for count, the minutes with rows for sum.
    std::size_t select() {
        const std::vector<time::interval> ranges = {{{0, 0}, {hours * 3600, 0}}};
        const time::duration minute{0, 0, 0, 60, 0};
        query::group_by_state reply(0, nullptr, &requests);
        if (fetch->fetch("t", requests, minute, std::nullopt, ranges, reply)) std::abort();
        query::column_request_table columns;
        query::scan_state accumulator;
        const auto start = std::chrono::steady_clock::now();
        if (query::merge_group_by_reply(reply, {ranges, minute, 0, nullptr}, columns, accumulator, nullptr))
            std::abort();
        merge_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::size_t rows = 0;
        for (const auto& [key, column] : columns) rows += column->size();
        return rows;
    }

    std::size_t loop() const {
        return bench::minute_count_sum_rows(times, values, static_cast<std::size_t>(hours) * 60);
    }
};

// Closed before main returns: mvl_close from a static destructor would run after the thread's
// call context (a thread_local) is gone.
std::unique_ptr<fixture> shared;

fixture& shared_fixture() {
    if (!shared) shared = std::make_unique<fixture>();
    return *shared;
}

void BM_group_by_select_1M_rows_3_nodes(benchmark::State& state) {
    fixture& f = shared_fixture();
    const std::size_t want = f.loop();
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = f.select();
        if (rows != want) state.SkipWithError("the SELECT's rows differ from the loop's");
    }
    const double loop_seconds = bench::best_seconds_of(5, [&] { benchmark::DoNotOptimize(f.loop()); });
    state.counters["result_rows"] = static_cast<double>(rows);
    state.counters["loop_ms"] = loop_seconds * 1e3;
    state.counters["columns_ms"] = f.merge_seconds * 1e3;
    state.counters["x_loop"] = benchmark::Counter(loop_seconds * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_group_by_select_1M_rows_3_nodes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_hand_written_loop_1M_rows(benchmark::State& state) {
    fixture& f = shared_fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.loop());
}
BENCHMARK(BM_hand_written_loop_1M_rows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    shared.reset();
    benchmark::Shutdown();
    return 0;
}
