// ferrando's writing side: rows per second of a whole import with 1, 2 and 4 writer threads into
// a stand-in cluster that takes the pushes unread, against a plain loop pushing the same rows
// into tables of the same columns, a thousand at a time, from one handle, measured in the same
// run; "x_one_writer" is a run's rows per second over the one-writer run's. "read_ms" runs from
// the start (the reference blobs) to the end of the reading, the writers writing beside it, and
// "flush_ms" is the draining and the final flush on the reading thread, of the fastest run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "bench/best_of.h"
#include "tests/cluster/cluster.h"
#include "tests/itch/itch_writer.h"
#include "tools/import/dispatch.h"
#include "tools/import/import_run.h"
#include "tools/import/table_writer.h"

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

// A table's columns as the plain loop pushes them: every cell of a column the same value.
struct plain_columns {
    std::vector<mvl_exp_batch_push_column> columns;
    std::vector<std::int64_t> integers = std::vector<std::int64_t>(mvl::itch::rows_per_push, 7);
    std::vector<double> doubles = std::vector<double>(mvl::itch::rows_per_push, 7.5);
    std::vector<mvl_string_t> texts =
        std::vector<mvl_string_t>(mvl::itch::rows_per_push, mvl_string_t{"ATTR", 4});

    explicit plain_columns(std::span<const mvl::itch::column_spec> specs) {
        for (const mvl::itch::column_spec& c : specs) {
            const void* data = c.type == MVL_TS_COLUMN_DOUBLE   ? static_cast<const void*>(doubles.data())
                               : c.type == MVL_TS_COLUMN_STRING ? static_cast<const void*>(texts.data())
                                                                : static_cast<const void*>(integers.data());
            columns.push_back({{c.name, std::strlen(c.name)}, c.type, data});
        }
    }
};

std::vector<mvl_ts_column_t> created_columns(std::span<const mvl::itch::column_spec> specs) {
    std::vector<mvl_ts_column_t> out;
    for (const mvl::itch::column_spec& c : specs) out.push_back({c.name, c.type});
    return out;
}

// The same rows as the import, into the same tables' columns (ferrando's orders and trades
// columns, per symbol), a push of at most 1,000 rows at a time from one handle.
double plain_push_seconds(fixture& f) {
    mvl_handle_t h = mvl_open_tcp();
    mvl_connect(h, f.nodes->uri().c_str());
    const auto orders_created = created_columns(mvl::itch::orders_columns);
    const auto trades_created = created_columns(mvl::itch::trades_columns);
    std::vector<std::string> names;
    for (const auto& [symbol, s] : f.summary.symbols) {
        names.push_back("plain_orders_" + symbol);
        mvl_ts_create(h, names.back().c_str(), 3'600'000, orders_created.data(), orders_created.size());
        names.push_back("plain_trades_" + symbol);
        mvl_ts_create(h, names.back().c_str(), 3'600'000, trades_created.data(), trades_created.size());
    }
    plain_columns orders(mvl::itch::orders_columns);
    plain_columns trades(mvl::itch::trades_columns);
    std::vector<mvl_timespec_t> times(mvl::itch::rows_per_push);
    for (std::size_t i = 0; i < times.size(); ++i)
        times[i] = {1'614'816'000 + static_cast<std::int64_t>(i), 0};
    const auto push_rows = [&](const std::string& name, plain_columns& columns, std::uint64_t rows) {
        for (std::uint64_t left = rows; left > 0;) {
            const std::size_t n = std::min<std::uint64_t>(left, mvl::itch::rows_per_push);
            mvl_exp_batch_push_table table{};
            table.name = {name.data(), name.size()};
            table.row_count = n;
            table.column_count = columns.columns.size();
            table.timestamps = times.data();
            table.columns = columns.columns.data();
            mvl_exp_batch_push(h, MVL_EXP_BATCH_PUSH_ASYNC, &table, nullptr, 1);
            left -= n;
        }
    };
    const double seconds = mvl::bench::best_seconds_of(1, [&] {
        std::size_t t = 0;
        for (const auto& [symbol, s] : f.summary.symbols) {
            push_rows(names[t++], orders, s.orders_rows());
            push_rows(names[t++], trades, s.trades_rows());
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
    double reading = 0;
    double flushing = 0;
    for (auto _ : state) {
        mvl::itch::statistics stats;
        mvl::itch::importer run(o, stats);
        const double seconds = mvl::bench::best_seconds_of(1, [&] { run.run(f.file.data(), f.file.size()); });
        if (seconds >= importing) continue;
        importing = seconds;
        reading = static_cast<double>(stats.read_end_time - stats.start_time) / 1e6;
        flushing = static_cast<double>(stats.end_time - stats.read_end_time) / 1e6;
    }
    const double rows = static_cast<double>(f.summary.total_rows());
    state.counters["rows"] = rows;
    state.counters["rows_per_s"] = rows / importing;
    state.counters["plain_rows_per_s"] = rows / reference;
    state.counters["x_plain"] = importing / reference;
    state.counters["read_ms"] = reading;
    state.counters["flush_ms"] = flushing;
    static double one_writer_seconds = 0;
    if (o.threads == 1) one_writer_seconds = importing;
    if (one_writer_seconds > 0) state.counters["x_one_writer"] = one_writer_seconds / importing;
}

BENCHMARK(import_against_plain_pushes)->Arg(1)->Arg(2)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
