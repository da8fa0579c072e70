// The SELECT kind of the runner on a context (planning, the execute step, into its columns):
// - a one-row SELECT on one stand-in node beside one loopback TCP round trip of the query's bytes
//   ("x_tcp_round_trip" = the kind's time with the parse / the round trip's), with the parse, the
//   planning and the requests timed apart ("parse_ns", "planning_ns", "requests_ns");
// - a grouped SELECT, count(v) and sum(v) by 1-minute buckets over 1M rows on three stand-in
//   nodes, beside a hand-written loop computing the same counts and sums over the same rows
//   ("x_loop" = the SELECT's time / the loop's). The nodes aggregate from the rows they keep:
//   their share is part of what a reader waits for.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/best_of.h"
#include "bench/loopback_echo_reference.h"
#include "bench/minute_sums_reference.h"
#include "client/api.h"
#include "client/api/handle.h"
#include "query/grammar/parse_query.h"
#include "query/runner/prerequest_chains.h"
#include "query/runner/select_statement.h"
#include "runtime/names/entry_id.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/column_rows.h"

namespace {

using namespace mvl;
using clock_type = std::chrono::steady_clock;

struct ring {
    std::unique_ptr<testing::cluster> cluster;
    mvl_handle_t h = nullptr;

    explicit ring(std::size_t nodes) : cluster(testing::cluster::start(nodes)) {
        mvl_open(&h, MVL_P_TCP);
        if (mvl_connect(h, cluster->uri().c_str()) != MVL_SUCCESS) std::abort();
    }
    ~ring() { mvl_close(h); }
    api::handle& handle() { return *api::handle::from_c(h); }

    void run(const std::string& text) {
        mvl_query_result_t* result = nullptr;
        if (MVL_FAILED(mvl_query(h, text.c_str(), &result))) std::abort();
        mvl_release(h, result);
    }
};

query::ast::parsed_select parse(const std::string& text) {
    query::ast::parsed_statement statement;
    std::string message;
    if (query::parse_query(text.data(), text.data() + text.size(), statement, message)) std::abort();
    return std::get<query::ast::parsed_select>(std::move(statement));
}

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void BM_one_row_select_kind_1_node(benchmark::State& state) {
    ring r(1);
    r.run("CREATE TABLE t (v DOUBLE)");
    r.run("INSERT INTO t ($timestamp, v) VALUES (2021-01-01T00:10:00, 1.5)");
    const std::string text = "SELECT v FROM t IN RANGE(2021-01-01, +1d)";
    std::size_t rows = 0;
    bench::run_against_tcp_round_trip(state, text, [&] {
        query::query_context context(&r.handle());
        if (query::run_select(context, parse(text)) != MVL_SUCCESS) std::abort();
        rows = context.environment.columns.begin()->second->size();
    });
    if (rows != 1) state.SkipWithError("the SELECT did not give its one row");

    // The pieces apart, each the best of a few rounds of many runs.
    constexpr int runs = 200;
    const double parse_s = bench::best_seconds_of(5, [&] {
        for (int i = 0; i < runs; ++i) benchmark::DoNotOptimize(parse(text));
    });
    const query::ast::parsed_select select = parse(text);
    double planning_s = 1e9, requests_s = 1e9;
    for (int round = 0; round < 5; ++round) {
        double planning = 0, requests = 0;
        for (int i = 0; i < runs; ++i) {
            query::query_context context(&r.handle());
            auto start = clock_type::now();
            query::prerequest_performer perform{&context, {}};
            perform.inputs.select = &select;
            if (query::run_prerequest_chain(query::prerequest_chain(query::ast::statement_index::select),
                                            perform) != MVL_SUCCESS)
                std::abort();
            planning += seconds_since(start);
            start = clock_type::now();
            query::select_request_set set;
            if (query::prepare_select_requests(select, context, set) != MVL_SUCCESS) std::abort();
            context.environment.refresh(context);
            if (query::run_select_requests(r.handle(), set, context.environment) != MVL_SUCCESS) std::abort();
            requests += seconds_since(start);
        }
        planning_s = std::min(planning_s, planning);
        requests_s = std::min(requests_s, requests);
    }
    state.counters["parse_ns"] = parse_s / runs * 1e9;
    state.counters["planning_ns"] = planning_s / runs * 1e9;
    state.counters["requests_ns"] = requests_s / runs * 1e9;
}
BENCHMARK(BM_one_row_select_kind_1_node)->Unit(benchmark::kMicrosecond);

constexpr std::size_t total_rows = 1'000'000;
constexpr std::int64_t hours = 24;
constexpr std::int64_t hour_ms = 3'600'000;
constexpr std::int64_t day_start_s = 1'609'459'200;  // 2021-01-01

struct grouped_rows {
    ring r{3};
    std::vector<std::int64_t> times;  // ns since the day's start
    std::vector<double> values;

    grouped_rows() {
        r.run("CREATE TABLE t (v DOUBLE)");
        // One row outside the day, to learn the column's index as the nodes keep it.
        r.run("INSERT INTO t ($timestamp, v) VALUES (2020-01-01, 0.0)");
        std::int64_t index = -1;
        for (std::size_t n = 0; n < r.cluster->size() && index < 0; ++n)
            for (const testing::shard_write& w : r.cluster->node(n).shards().table_writes("t"))
                for (const testing::shard_column& c : w.columns)
                    if (c.name == "v") index = c.index;
        if (index < 0) std::abort();
        const std::size_t per_hour = total_rows / hours + 1;
        const std::int64_t step_ns = hour_ms * 1'000'000 / static_cast<std::int64_t>(per_hour);
        std::size_t stored = 0;
        for (std::int64_t hour = 0; hour < hours && stored < total_rows; ++hour) {
            testing::shard_write w;
            w.message_id = 144;
            w.table = "t";
            w.shard_start_ms = day_start_s * 1000 + hour * hour_ms;
            w.bucket = testing::bucket_prefix_of("t") + std::to_string(w.shard_start_ms);
            testing::shard_column column;
            column.index = index;
            column.name = "v";
            std::vector<double> hour_values;
            for (std::size_t i = 0; i < per_hour && stored < total_rows; ++i, ++stored) {
                const std::int64_t offset = static_cast<std::int64_t>(i) * step_ns;
                w.offsets.push_back(offset);
                hour_values.push_back(static_cast<double>(stored % 1000) * 0.25);
                times.push_back(hour * hour_ms * 1'000'000 + offset);
                values.push_back(hour_values.back());
            }
            column.values = std::move(hour_values);
            w.columns.push_back(std::move(column));
            const std::string bucket = w.bucket;
            r.cluster->node(r.cluster->owner_of(chord::make_id(bucket.c_str(), bucket.size() + 1)))
                .shards()
                .keep(std::move(w));
        }
    }

    // Result rows: every minute for count, the minutes with rows for sum.
    std::size_t loop() const {
        return bench::minute_count_sum_rows(times, values, static_cast<std::size_t>(hours) * 60);
    }
};

void BM_grouped_select_kind_1M_rows_3_nodes(benchmark::State& state) {
    grouped_rows g;
    const std::size_t want = g.loop();
    const query::ast::parsed_select select =
        parse("SELECT count(v), sum(v) FROM t IN RANGE(2021-01-01, +1d) GROUP BY 1min");
    std::size_t rows = 0;
    for (auto _ : state) {
        query::query_context context(&g.r.handle());
        if (query::run_select(context, select) != MVL_SUCCESS) std::abort();
        rows = 0;
        for (const auto& [key, column] : context.environment.columns) rows += column->size();
        if (rows != want) state.SkipWithError("the SELECT's rows differ from the loop's");
    }
    const double loop_seconds = bench::best_seconds_of(5, [&] { benchmark::DoNotOptimize(g.loop()); });
    state.counters["result_rows"] = static_cast<double>(rows);
    state.counters["loop_ms"] = loop_seconds * 1e3;
    state.counters["x_loop"] = benchmark::Counter(loop_seconds * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_grouped_select_kind_1M_rows_3_nodes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
