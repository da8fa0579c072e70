// ambrelo's first pass from a three-node stand-in source to a two-node stand-in destination:
// 3 columns (double, int64, string) of MVL_BENCH_POINTS points each (default 300,000), copied on
// 1 and 4 threads, beside a plain loop that reads each column shard by shard with the range calls
// and writes each piece with a truncating insert ("x_range_loop"). Points per second are printed
// with each run, and the ratio to the plain loop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/cluster/cluster.h"
#include "tools/common/cluster.h"
#include "tools/replicate/cluster_steps.h"
#include "tools/replicate/environment.h"
#include "tools/replicate/synchronize.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Copies one table between two in-process clusters in two ways and compares the times. The source
// cluster is built and filled once, on first use, and both ways read from it; each run starts its
// own destination cluster before its clock, so neither finds data left by the other. The
// benchmark's own time is that of the replication pass, and the plain loop only feeds the
// counters. One shard holds 60,000 points per column, as the points lie a millisecond apart.
constexpr std::int64_t shard_ms = 60'000;
const std::string table = "T";

std::size_t point_count() {
    const char* text = std::getenv("MVL_BENCH_POINTS");
    // Text that does not start with a number reads as 0, which leaves the table without points.
    return text != nullptr ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : 300'000;
}

// One point per millisecond from the epoch.
mvl_timespec_t time_of(std::size_t k) {
    // Point 61,234 falls at 61 s and 234,000,000 ns.
    return {static_cast<std::int64_t>(k / 1000), static_cast<std::int64_t>(k % 1000) * 1'000'000};
}

void check(mvl_error_t status, const char* what) {
    if (MVL_FAILED(status)) throw std::runtime_error(std::string(what) + ": " + mvl_error(status));
}

// Used for the source and for the plain loop's destination, so both have the same shards;
// first_pass does not call it.
void create(const mvl::api::cluster& on) {
    const mvl_ts_column_info_ex columns[] = {
        {"d", MVL_TS_COLUMN_DOUBLE, ""}, {"i", MVL_TS_COLUMN_INT64, ""}, {"s", MVL_TS_COLUMN_STRING, ""}};
    on.ts_create(table, shard_ms, columns, 3);
}

// The members depend on their order: c connects to the uri of nodes, so nodes must be started
// first, and on destruction the connection goes before the nodes do.
struct source_fixture {
    std::unique_ptr<mvl::testing::cluster> nodes = mvl::testing::cluster::start(3);
    mvl::api::cluster c = mvl::api::cluster::connect(nodes->uri(), "", "");
    std::size_t points = point_count();

    source_fixture() {
        // Every node gets the name of the table created just below, and first_pass gives the same
        // name to cluster_steps.
        for (std::size_t i = 0; i < nodes->size(); ++i)
            nodes->node(i).configuration().global.cluster.persisted_firehose = "$mvl.firehose";
        const mvl_ts_column_info_ex fh[] = {
            {"message_id", MVL_TS_COLUMN_INT64, ""}, {"table", MVL_TS_COLUMN_STRING, ""},
            {"column", MVL_TS_COLUMN_STRING, ""},    {"begin", MVL_TS_COLUMN_TIMESTAMP, ""},
            {"end", MVL_TS_COLUMN_TIMESTAMP, ""},    {"new_column", MVL_TS_COLUMN_STRING, ""}};
        c.ts_create("$mvl.firehose", 3'600'000, fh, 6);
        const mvl_ts_int64_point row{{1, 0}, 0};
        const mvl_ts_range row_range{{1, 0}, {1, 1}};
        check(mvl_ts_int64_insert_truncate(c.handle(), "$mvl.firehose", "message_id", &row_range, 1, &row, 1),
              "firehose");
        create(c);
        // Points go in by batches of at most 50,000, the last one shorter: 120,000 points make two
        // full batches and one of 20,000.
        const std::size_t step = 50'000;
        // The string points hold a pointer to this text and no copy, so it must outlive the
        // inserts below.
        const std::string text = "quote-text";
        for (std::size_t first = 0; first < points; first += step) {
            const std::size_t n = std::min(step, points - first);
            std::vector<mvl_ts_double_point> d;
            std::vector<mvl_ts_int64_point> i;
            std::vector<mvl_ts_string_point> s;
            for (std::size_t k = first; k < first + n; ++k) {
                d.push_back({time_of(k), static_cast<double>(k) * 0.5});
                i.push_back({time_of(k), static_cast<std::int64_t>(k)});
                s.push_back({time_of(k), text.data(), text.size()});
            }
            // The range ends at the time of the next batch's first point, so the batches join
            // without a gap: the first covers 0 s to 50 s.
            mvl_ts_range r{time_of(first), time_of(first + n)};
            check(mvl_ts_double_insert_truncate(c.handle(), table.c_str(), "d", &r, 1, d.data(), n), "d");
            check(mvl_ts_int64_insert_truncate(c.handle(), table.c_str(), "i", &r, 1, i.data(), n), "i");
            check(mvl_ts_string_insert_truncate(c.handle(), table.c_str(), "s", &r, 1, s.data(), n), "s");
        }
    }
};

// Made on first use, ended in main before the library's own statics go.
std::unique_ptr<source_fixture> the_source;
source_fixture& source() {
    if (!the_source) the_source = std::make_unique<source_fixture>();
    return *the_source;
}

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The destination starts before the clock, but the connections and the workers are made after it,
// so their cost is part of the pass. The steps use the pool owned by w, which is why w is declared
// first and destroyed after them.
double first_pass(std::uint32_t threads) {
    source_fixture& s = source();
    auto destination = mvl::testing::cluster::start(2);
    const auto start = clock_type::now();
    mvl::replicate::replication_workers w = mvl::replicate::make_replication_workers(
        mvl::api::cluster::connect(s.nodes->uri(), "", ""),
        mvl::api::cluster::connect(destination->uri(), "", ""), threads);
    mvl::replicate::cluster_steps steps(*w.pool, "$mvl.firehose");
    mvl::replicate::synchronize(steps, {1'000'000, 0}, 100'000, false);
    return seconds_since(start);
}

// Each column read shard by shard and written with a truncating insert of the same range.
double range_loop() {
    source_fixture& s = source();
    auto destination = mvl::testing::cluster::start(2);
    mvl::api::cluster to = mvl::api::cluster::connect(destination->uri(), "", "");
    create(to);
    // Here the connection and the table are made before the clock starts, so only reads and writes
    // are timed.
    const auto start = clock_type::now();
    const std::size_t per_shard = static_cast<std::size_t>(shard_ms);
    for (std::size_t first = 0; first < s.points; first += per_shard) {
        // The last range may reach past the data: with 100,000 points the second one runs from 60
        // s to 120 s, and n then tells how many points were read.
        const mvl_ts_range r{time_of(first), time_of(first + per_shard)};
        std::size_t n = 0;
        mvl_ts_double_point* d = nullptr;
        check(mvl_ts_double_get_ranges(s.c.handle(), table.c_str(), "d", &r, 1, &d, &n), "read d");
        check(mvl_ts_double_insert_truncate(to.handle(), table.c_str(), "d", &r, 1, d, n), "write d");
        // The insert reads straight from the buffer the library allocated, so the release comes
        // after it, on the source handle that made the buffer.
        mvl_release(s.c.handle(), d);
        mvl_ts_int64_point* i = nullptr;
        check(mvl_ts_int64_get_ranges(s.c.handle(), table.c_str(), "i", &r, 1, &i, &n), "read i");
        check(mvl_ts_int64_insert_truncate(to.handle(), table.c_str(), "i", &r, 1, i, n), "write i");
        mvl_release(s.c.handle(), i);
        mvl_ts_string_point* t = nullptr;
        check(mvl_ts_string_get_ranges(s.c.handle(), table.c_str(), "s", &r, 1, &t, &n), "read s");
        check(mvl_ts_string_insert_truncate(to.handle(), table.c_str(), "s", &r, 1, t, n), "write s");
        mvl_release(s.c.handle(), t);
    }
    return seconds_since(start);
}

void BM_ReplicateFirstPass(benchmark::State& state) {
    const auto threads = static_cast<std::uint32_t>(state.range(0));
    double pass = 0, reference = 0;
    for (auto _ : state) {
        pass = first_pass(threads);
        reference = range_loop();
        state.SetIterationTime(pass);
    }
    // The three columns each hold s.points points, so the default is 900,000 in total; a pass of 2
    // s would show 450,000 points per second.
    const double points = static_cast<double>(source().points * 3);
    state.counters["points_per_s"] = points / pass;
    state.counters["x_range_loop_points_per_s"] = points / reference;
    // A ratio of times, so a value above 1 means the pass took longer than the plain loop.
    state.counters["ratio_pass_over_loop"] = pass / reference;
}

}  // namespace

BENCHMARK(BM_ReplicateFirstPass)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Written out because BENCHMARK_MAIN leaves no place to end the source cluster after the runs.
// Unknown arguments return early, before a benchmark has had the chance to start any cluster.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    the_source.reset();
    return 0;
}
