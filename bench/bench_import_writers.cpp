// ferrando's writing side: rows per second of a whole import with 1, 2 and 4 writer threads into
// a stand-in cluster that takes the pushes unread, against a plain loop pushing the same rows, a
// thousand at a time, from one handle, measured in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/best_of.h"
#include "tests/cluster/cluster.h"
#include "tests/itch/itch_writer.h"
#include "tools/import/import_run.h"

namespace {

struct fixture {
    std::unique_ptr<mvl::testing::cluster> nodes = mvl::testing::cluster::start(3);
    mvl::itch::testing::file_summary summary;
    std::vector<std::uint8_t> file;

    fixture() {
        for (std::size_t i = 0; i < nodes->size(); ++i) nodes->node(i).shards().discard(true);
        mvl::itch::testing::file_knobs knobs;
        knobs.symbols = 200;
        knobs.messages_per_symbol = 2000;
        file = mvl::itch::testing::write_itch_file(knobs, summary);
    }
};

fixture& shared() {
    static fixture f;
    return f;
}

// The same number of rows, 8 int64 columns each, pushed into one table per symbol.
double plain_push_seconds(fixture& f) {
    mvl_handle_t h = mvl_open_tcp();
    mvl_connect(h, f.nodes->uri().c_str());
    const mvl_ts_column_t columns[] = {{"a", MVL_TS_COLUMN_INT64}, {"b", MVL_TS_COLUMN_INT64}};
    std::vector<std::string> names;
    for (const auto& [symbol, s] : f.summary.symbols) {
        names.push_back("plain_" + symbol);
        mvl_ts_create(h, names.back().c_str(), 3'600'000, columns, 2);
    }
    std::vector<mvl_timespec_t> times(1000);
    std::vector<std::int64_t> values(1000, 7);
    for (std::size_t i = 0; i < times.size(); ++i)
        times[i] = {1'614'816'000 + static_cast<std::int64_t>(i), 0};
    const double seconds = mvl::bench::best_seconds_of(1, [&] {
        std::size_t t = 0;
        for (const auto& [symbol, s] : f.summary.symbols) {
            const std::string& name = names[t++];
            mvl_exp_batch_push_column cols[2] = {{{"a", 1}, MVL_TS_COLUMN_INT64, values.data()},
                                                 {{"b", 1}, MVL_TS_COLUMN_INT64, values.data()}};
            for (std::uint64_t left = s.orders_rows() + s.trades_rows(); left > 0;) {
                const std::size_t n = std::min<std::uint64_t>(left, 1000);
                mvl_exp_batch_push_table table{};
                table.name = {name.data(), name.size()};
                table.row_count = n;
                table.column_count = 2;
                table.timestamps = times.data();
                table.columns = cols;
                mvl_exp_batch_push(h, MVL_EXP_BATCH_PUSH_ASYNC, &table, nullptr, 1);
                left -= n;
            }
        }
    });
    mvl_close(h);
    return seconds;
}

void import_against_plain_pushes(benchmark::State& state) {
    fixture& f = shared();
    const double reference = plain_push_seconds(f);
    mvl::itch::options o;
    o.cluster_uri = f.nodes->uri();
    o.threads = static_cast<std::uint32_t>(state.range(0));
    o.date = {1'614'816'000, 0};
    double importing = 1e9;
    for (auto _ : state) {
        mvl::itch::statistics stats;
        mvl::itch::importer run(o, stats);
        importing = std::min(importing,
                             mvl::bench::best_seconds_of(1, [&] { run.run(f.file.data(), f.file.size()); }));
    }
    const double rows = static_cast<double>(f.summary.total_rows());
    state.counters["rows"] = rows;
    state.counters["rows_per_s"] = rows / importing;
    state.counters["plain_rows_per_s"] = rows / reference;
    state.counters["x_plain"] = importing / reference;
}

BENCHMARK(import_against_plain_pushes)->Arg(1)->Arg(2)->Arg(4)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
