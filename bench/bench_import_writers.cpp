// ferrando's writing side: rows per second of a whole import with 1, 2 and 4 writer threads into
// a stand-in cluster that takes the pushes unread, against a plain loop pushing the same rows
// into tables of the same columns, a thousand at a time, from one handle, measured in the same
// run; "x_one_writer" is a run's rows per second over the one-writer run's. "read_ms" runs from
// the start (the reference blobs) to the end of the reading, the writers writing beside it, and
// "flush_ms" is the draining and the final flush on the reading thread, of the fastest run.
//
// The same run's calls into the library are timed where they block their thread: "push_us" is a
// writer's mean push, "wave_ms" the most time one writer spent pushing while the file was read
// (its ring filling meanwhile), "setup_ms" the most one writer spent creating, tagging and
// opening its tables, and "flush_push_us" a push of the final flush. `push_round_trips` times a
// table's setup and splits a push into its round trips: creating a table, tagging it, creating
// one that exists (as every run but a cluster's first does), an opening
// (a token and two table-information fetches), a push of no rows with the schemas given (a token
// and one fetch) and a push of 1,000 rows.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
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

std::uint64_t now_ns() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// What the library calls of one run cost the threads that make them, by thread.
struct call_times {
    struct thread_times {
        std::uint64_t pushes = 0;
        std::uint64_t push_ns = 0;
        std::uint64_t setup_ns = 0;  // creating, tagging and opening tables
    };
    std::mutex mutex;
    std::map<std::thread::id, thread_times> threads;
    std::thread::id reading_thread;

    void add(bool push, std::uint64_t ns) {
        const std::lock_guard<std::mutex> lock(mutex);
        thread_times& t = threads[std::this_thread::get_id()];
        if (push) {
            ++t.pushes;
            t.push_ns += ns;
        } else {
            t.setup_ns += ns;
        }
    }
};

call_times* timed = nullptr;

template <class Call, class... Args>
mvl_error_t timed_call(bool push, Call call, Args... args) {
    const std::uint64_t start = now_ns();
    const mvl_error_t status = call(args...);
    timed->add(push, now_ns() - start);
    return status;
}

const mvl::itch::client_calls& timed_calls() {
    static const mvl::itch::client_calls calls = [] {
        mvl::itch::client_calls c = mvl::itch::library_calls();
        c.ts_create = [](mvl_handle_t h, const char* name, int64_t shard, const mvl_ts_column_t* columns,
                         size_t count) {
            return timed_call(false, mvl_ts_create, h, name, shard, columns, count);
        };
        c.attach_tags = [](mvl_handle_t h, const char* name, const char* const* tags, size_t count) {
            return timed_call(false, mvl_attach_tags, h, name, tags, count);
        };
        c.exp_batch_push = [](mvl_handle_t h, mvl_exp_batch_push_mode_t mode,
                              const mvl_exp_batch_push_table* t,
                              const mvl_exp_batch_push_table_schema** schemas, size_t count) {
            // An opening asks for the schemas; a push hands them back.
            const bool push = schemas != nullptr && *schemas != nullptr;
            return timed_call(push, mvl_exp_batch_push, h, mode, t, schemas, count);
        };
        return c;
    }();
    return calls;
}

struct run_split {
    double push_us = 0;
    double wave_ms = 0;
    double setup_ms = 0;
    double flush_push_us = 0;
};

// The final flush's pushes run on the reading thread; every other push on a writer's.
run_split split_of(call_times& t) {
    run_split out;
    std::uint64_t pushes = 0;
    std::uint64_t push_ns = 0;
    for (const auto& [id, times] : t.threads) {
        if (id == t.reading_thread) {
            if (times.pushes > 0) out.flush_push_us = static_cast<double>(times.push_ns) / times.pushes / 1e3;
            continue;
        }
        pushes += times.pushes;
        push_ns += times.push_ns;
        out.wave_ms = std::max(out.wave_ms, static_cast<double>(times.push_ns) / 1e6);
        out.setup_ms = std::max(out.setup_ms, static_cast<double>(times.setup_ns) / 1e6);
    }
    if (pushes > 0) out.push_us = static_cast<double>(push_ns) / pushes / 1e3;
    return out;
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
    run_split split;
    for (auto _ : state) {
        call_times times;
        times.reading_thread = std::this_thread::get_id();
        timed = &times;
        mvl::itch::statistics stats;
        mvl::itch::importer run(o, stats, timed_calls());
        const double seconds = mvl::bench::best_seconds_of(1, [&] { run.run(f.file.data(), f.file.size()); });
        if (seconds >= importing) continue;
        importing = seconds;
        reading = static_cast<double>(stats.read_end_time - stats.start_time) / 1e6;
        flushing = static_cast<double>(stats.end_time - stats.read_end_time) / 1e6;
        split = split_of(times);
    }
    const double rows = static_cast<double>(f.summary.total_rows());
    state.counters["rows"] = rows;
    state.counters["rows_per_s"] = rows / importing;
    state.counters["plain_rows_per_s"] = rows / reference;
    state.counters["x_plain"] = importing / reference;
    state.counters["read_ms"] = reading;
    state.counters["flush_ms"] = flushing;
    state.counters["push_us"] = split.push_us;
    state.counters["wave_ms"] = split.wave_ms;
    state.counters["setup_ms"] = split.setup_ms;
    state.counters["flush_push_us"] = split.flush_push_us;
    static double one_writer_seconds = 0;
    if (o.threads == 1) one_writer_seconds = importing;
    if (one_writer_seconds > 0) state.counters["x_one_writer"] = one_writer_seconds / importing;
}

BENCHMARK(import_against_plain_pushes)->Arg(1)->Arg(2)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond);

// One table of ferrando's orders columns on one handle: each call's mean time, in microseconds.
void push_round_trips(benchmark::State& state) {
    fixture& f = shared();
    mvl_handle_t h = mvl_open_tcp();
    mvl_connect(h, f.nodes->uri().c_str());
    const std::string name = "round_trips_orders";
    const auto created = created_columns(mvl::itch::orders_columns);
    mvl_ts_create(h, name.c_str(), 3'600'000, created.data(), created.size());
    plain_columns columns(mvl::itch::orders_columns);
    std::vector<mvl_timespec_t> times(mvl::itch::rows_per_push);
    for (std::size_t i = 0; i < times.size(); ++i)
        times[i] = {1'614'816'000 + static_cast<std::int64_t>(i), 0};
    mvl_exp_batch_push_table table{};
    table.name = {name.data(), name.size()};
    table.column_count = columns.columns.size();
    table.timestamps = times.data();
    table.columns = columns.columns.data();
    // Each figure is the least of the iterations' means: the least disturbed one.
    const auto least_mean_us = [&](double& least, auto call) {
        constexpr int calls = 200;
        const std::uint64_t start = now_ns();
        for (int i = 0; i < calls; ++i) call();
        least = std::min(least, static_cast<double>(now_ns() - start) / calls / 1e3);
    };
    // A figure of failed calls would time something else.
    mvl_error_t worst = MVL_SUCCESS;
    const auto keep = [&](mvl_error_t status) {
        if (MVL_FAILED(status)) worst = status;
    };
    const char* const tags[] = {"nasdaq", "order", "orders", "ROUND"};
    int made = 0;
    double creating = 1e9;
    double tagging = 1e9;
    double existing = 1e9;
    double opening = 1e9;
    double no_rows = 1e9;
    double rows = 1e9;
    for (auto _ : state) {
        const int first = made;
        least_mean_us(creating, [&] {
            const std::string fresh = fmt::format("round_trips_made_{}", made++);
            keep(mvl_ts_create(h, fresh.c_str(), 3'600'000, created.data(), created.size()));
        });
        int tagged = first;
        least_mean_us(tagging, [&] {
            keep(mvl_attach_tags(h, fmt::format("round_trips_made_{}", tagged++).c_str(), tags, 4));
        });
        least_mean_us(existing, [&] {
            if (mvl_ts_create(h, name.c_str(), 3'600'000, created.data(), created.size()) !=
                MVL_E_ALIAS_ALREADY_EXISTS)
                worst = MVL_E_INVALID_ARGUMENT;
        });
        least_mean_us(opening, [&] {
            mvl_exp_batch_push_table opened = table;
            opened.row_count = 0;
            const mvl_exp_batch_push_table_schema* schemas = nullptr;
            keep(mvl_exp_batch_push(h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &opened, &schemas, 1));
            if (schemas != nullptr) mvl_release(h, schemas);
        });
        const mvl_exp_batch_push_table_schema* schemas = nullptr;
        table.row_count = 0;
        keep(mvl_exp_batch_push(h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &table, &schemas, 1));
        least_mean_us(no_rows,
                      [&] { keep(mvl_exp_batch_push(h, MVL_EXP_BATCH_PUSH_ASYNC, &table, &schemas, 1)); });
        table.row_count = mvl::itch::rows_per_push;
        least_mean_us(rows,
                      [&] { keep(mvl_exp_batch_push(h, MVL_EXP_BATCH_PUSH_ASYNC, &table, &schemas, 1)); });
        if (schemas != nullptr) mvl_release(h, schemas);
    }
    if (MVL_FAILED(worst)) state.SkipWithError(fmt::format("a call failed: {:#x}", worst).c_str());
    state.counters["create_us"] = creating;
    state.counters["tag_us"] = tagging;
    state.counters["create_existing_us"] = existing;
    state.counters["opening_us"] = opening;
    state.counters["no_rows_us"] = no_rows;
    state.counters["rows_us"] = rows;
    mvl_close(h);
}

BENCHMARK(push_round_trips)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
