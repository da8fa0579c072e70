// The main job's four SELECTs through mvl_query on 3 stand-in nodes holding its day of ticks (a
// million rows by default, MVL_BENCH_ROWS sets another count): the first rows with LIMIT 5, five
// aggregations by hour, a WHERE on the symbol and the price, ORDER BY price DESC LIMIT 3. Each
// beside, measured in the same run:
// - a hand-written loop that computes the same result from the same rows in memory ("loop_ms";
//   for the ORDER BY a stable top-3: std::partial_sort of the positions, the position breaking
//   ties), against which every run's result is checked;
// - raw TCP of the exchanges the run made, counted from the nodes' request logs ("exchanges":
//   each timed run's, -1 when two runs made different counts): one loopback peer per node
//   answering that node's requests with replies of the sizes it sent, the k-th exchanges of all
//   nodes sent together and their replies read through one poll, as the client's grouped read
//   does ("raw_tcp_ms"); "x_loop_tcp" = wall time / (loop + raw TCP).
// Time is split into the client's CPU ("client_cpu_ms", the process less the nodes' I/O
// threads, mvl_release included) and the nodes' ("standin_cpu_ms", their threads summed);
// "standin_share" is the busiest node's CPU over the statement's wall time: the part of the wait
// the stand-in, not the client, causes. "client_cpu_min_ms" and "client_cpu_max_ms" are the
// fastest and slowest timed run's client CPU, "client_ns_row" its mean per row of the day (flat
// from 100k to 10M rows where the client's cost grows linearly with the rows).
// "client_beyond_tcp_ms" is the client's CPU less what the client side of the raw TCP transfer
// spends ("raw_tcp_client_cpu_ms": the sending and receiving thread's CPU over the same
// exchanges): what the client adds to moving the bytes.
// The untimed first run is reported beside the timed ones ("first_" figures): its exchanges
// (a first run also makes those whose answers the handle then keeps), its raw TCP
// read into freshly mapped blocks, its loop the full one. The nodes keep a bucket's column
// summary once they answered an aggregation over it, so a repeated GROUP BY reads summaries and
// passes over no row: its "loop_ms" is the hand-made rows from summaries made before the clock
// starts, where the first run's is the pass over the rows.
//
// BM_first_in_process: each statement's first run in a process of its own (forked before any
// thread starts) against nodes in another, beside its repeated runs in that process: client CPU
// and page faults ("first_x_repeated_client_cpu" the ratio). MVL_BENCH_FRESH=0 leaves it out;
// MVL_BENCH_PRELUDE names a statement each such process runs first, untimed. MVL_BENCH_MARKS set
// prints each first run's process id and span on CLOCK_MONOTONIC to stderr, and the span of
// BM_select's timed runs of each statement, so that a `perf record -k CLOCK_MONOTONIC` of the
// program can split the first run's samples from the repeats' and the runs' from the fill's.
//
// BM_order_by_peak_memory: the ORDER BY … LIMIT 3 over a day of 10,000,000 ticks
// (MVL_BENCH_PEAK_ROWS sets another count, 0 leaves it out) against 3 stand-in nodes in a child
// process forked before any thread starts, so that the process's resident memory is the
// client's alone: "peak_growth_MB" is the most it grew over the statement's first run (its
// high-water mark reset just before, the freed heap given back first) and "growth_x_received"
// that over the bytes the nodes sent. The result is checked against the loop's.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "bench/best_of.h"
#include "bench/cpu_meter.h"
#include "bench/main_job_day.h"
#include "bench/node_exchanges.h"
#include "bench/parallel_raw_tcp.h"
#include "client/api.h"
#include "tests/cluster/cluster.h"
#include "tests/support/result_cells.h"

namespace {

using namespace mvl;
using clock_type = std::chrono::steady_clock;

using bench::day;
using bench::day_start;
constexpr std::int64_t hours = 24;
const std::string day_range = " IN RANGE(2026-01-02, +1d)";

// The loops give their cells as the C view does (24 bytes each), texts pointing to the day's
// symbol names, in one array of rows of one width.
using cell = mvl_query_cell_t;
using mvl::testing::count_cell;
using mvl::testing::double_cell;
using mvl::testing::int_cell;
using mvl::testing::text_cell;
using mvl::testing::time_cell;
struct rows_of_cells {
    std::size_t width = 0;
    std::vector<cell> cells;
    std::size_t size() const { return width == 0 ? 0 : cells.size() / width; }
    void reserve(std::size_t rows, std::size_t row_width) { cells.reserve(rows * row_width); }
    void add(std::initializer_list<cell> row) {
        width = row.size();
        cells.insert(cells.end(), row);
    }
};

bool same(const rows_of_cells& want, const mvl_query_result_t* got) {
    if (got == nullptr || got->row_count != want.size()) return false;
    if (want.size() != 0 && got->column_count != want.width) return false;
    for (std::size_t r = 0; r < want.size(); ++r)
        for (std::size_t c = 0; c < want.width; ++c)
            if (!mvl::testing::same_cell(want.cells[r * want.width + c], got->rows[r][c])) return false;
    return true;
}

// The hand-written loops, one per statement.
rows_of_cells first_rows(const day& d) {
    rows_of_cells out;
    for (std::size_t i = 0; i < std::min<std::size_t>(5, d.rows()); ++i)
        out.add({time_cell(d.timestamps[i]), text_cell(d.symbols[i].data, d.symbols[i].length),
                 double_cell(d.prices[i]), int_cell(d.sizes[i])});
    return out;
}

// Per hour what the five aggregations need, in one pass over the rows: what a node keeps of each
// bucket once it has answered an aggregation over it.
struct hourly_summary {
    std::array<std::int64_t, hours> counts{}, size_sums{};
    std::array<double, hours> mins{}, maxs{}, sums{};
};

hourly_summary summarize_hours(const day& d) {
    hourly_summary s;
    for (std::size_t i = 0; i < d.rows(); ++i) {
        const auto h = static_cast<std::size_t>((d.timestamps[i].tv_sec - day_start) / 3600);
        const double p = d.prices[i];
        if (s.counts[h] == 0 || p < s.mins[h]) s.mins[h] = p;
        if (s.counts[h] == 0 || p > s.maxs[h]) s.maxs[h] = p;
        ++s.counts[h];
        s.sums[h] += p;
        s.size_sums[h] += d.sizes[i];
    }
    return s;
}

rows_of_cells hourly_rows(const hourly_summary& s) {
    rows_of_cells out;
    for (std::size_t h = 0; h < hours; ++h)
        out.add({time_cell({day_start + 3600 * static_cast<std::int64_t>(h), 0}),
                 count_cell(static_cast<std::uint64_t>(s.counts[h])), double_cell(s.mins[h]),
                 double_cell(s.maxs[h]), double_cell(s.sums[h] / static_cast<double>(s.counts[h])),
                 int_cell(s.size_sums[h])});
    return out;
}

rows_of_cells hourly(const day& d) {
    return hourly_rows(summarize_hours(d));
}

// The stand-in keeps a bucket's column summary once it has answered an aggregation over it, so
// a repeated GROUP BY reads kept summaries and makes no pass over the rows: its like work by hand
// is the rows made from summaries made before the clock starts.
double hourly_from_kept_summaries_seconds(const day& d) {
    const hourly_summary kept = summarize_hours(d);
    return bench::best_seconds_of(3, [&] { benchmark::DoNotOptimize(hourly_rows(kept)); });
}

rows_of_cells nvda_above_300(const day& d) {
    rows_of_cells out;
    out.reserve(d.rows() / 4, 3);
    for (std::size_t i = 0; i < d.rows(); ++i)
        if (d.symbols[i].length == 4 && std::memcmp(d.symbols[i].data, "NVDA", 4) == 0 && d.prices[i] > 300.0)
            out.add({time_cell(d.timestamps[i]), double_cell(d.prices[i]), int_cell(d.sizes[i])});
    return out;
}

rows_of_cells top_3_prices(const day& d) {
    std::vector<std::uint32_t> positions(d.rows());
    std::iota(positions.begin(), positions.end(), 0u);
    const std::size_t k = std::min<std::size_t>(3, positions.size());
    std::partial_sort(positions.begin(), positions.begin() + static_cast<std::ptrdiff_t>(k), positions.end(),
                      [&](std::uint32_t a, std::uint32_t b) {
                          return d.prices[a] != d.prices[b] ? d.prices[a] > d.prices[b] : a < b;
                      });
    rows_of_cells out;
    for (std::size_t i = 0; i < k; ++i)
        out.add({time_cell(d.timestamps[positions[i]]), double_cell(d.prices[positions[i]])});
    return out;
}

struct statement {
    const char* name;
    std::string text;
    std::function<rows_of_cells(const day&)> loop;
    // The hand-written work matching a repeated run's, where the nodes answer a repeat with less
    // work than the first time (seconds, the best of three); null where it is the loop.
    std::function<double(const day&)> repeated_loop_seconds;
};

const std::vector<statement>& statements() {
    static const std::vector<statement> all = {
        {"limit_5", "SELECT $timestamp, sym, price, size FROM trades" + day_range + " LIMIT 5", first_rows,
         nullptr},
        {"group_by_1h",
         "SELECT $timestamp, count(price), min(price), max(price), avg(price), sum(size) FROM trades" +
             day_range + " GROUP BY 1h",
         hourly, hourly_from_kept_summaries_seconds},
        {"where_nvda_price_above_300",
         "SELECT $timestamp, price, size FROM trades" + day_range + " WHERE sym = 'NVDA' AND price > 300",
         nvda_above_300, nullptr},
        {"order_by_price_desc_limit_3",
         "SELECT $timestamp, price FROM trades" + day_range + " ORDER BY price DESC LIMIT 3", top_3_prices,
         nullptr},
    };
    return all;
}

// Connects `h` and stores the day in table "trades"; false when any step fails.
bool connect_and_fill(mvl_handle_t& h, const std::string& uri, day& ticks) {
    if (mvl_open(&h, MVL_P_TCP) != MVL_SUCCESS || mvl_connect(h, uri.c_str()) != MVL_SUCCESS) return false;
    mvl_query_result_t* result = nullptr;
    const mvl_error_t created = mvl_query(
        h, "CREATE TABLE trades (sym SYMBOL(symbols), price DOUBLE, size INT64) SHARD_SIZE = 1h", &result);
    mvl_release(h, result);
    if (created != MVL_SUCCESS) return false;
    std::array<mvl_exp_batch_push_column, 3> columns{};
    columns[0] = {{"sym", 3}, MVL_TS_COLUMN_STRING, ticks.symbols.data()};
    columns[1] = {{"price", 5}, MVL_TS_COLUMN_DOUBLE, ticks.prices.data()};
    columns[2] = {{"size", 4}, MVL_TS_COLUMN_INT64, ticks.sizes.data()};
    mvl_exp_batch_push_table table{};
    table.name = {"trades", 6};
    table.row_count = ticks.rows();
    table.column_count = columns.size();
    table.timestamps = ticks.timestamps.data();
    table.columns = columns.data();
    return mvl_exp_batch_push(h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &table, nullptr, 1) == MVL_SUCCESS;
}

struct fixture {
    std::unique_ptr<testing::cluster> cluster = testing::cluster::start(3);
    day ticks;
    mvl_handle_t h = nullptr;
    bool ready = false;

    explicit fixture(std::size_t rows) : ticks(rows) { ready = connect_and_fill(h, cluster->uri(), ticks); }
    ~fixture() {
        if (h != nullptr) mvl_close(h);
    }

    void clear_logs() {
        for (std::size_t n = 0; n < cluster->size(); ++n) cluster->node(n).log().clear();
    }
};

std::size_t bench_rows() {
    const char* text = std::getenv("MVL_BENCH_ROWS");
    const std::size_t rows = text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
    return rows >= 100 ? rows : 1'000'000;
}

// Three timed runs of each statement; MVL_BENCH_RUNS sets more, for a profile of the statement
// rather than of the fill.
benchmark::IterationCount select_runs() {
    const char* text = std::getenv("MVL_BENCH_RUNS");
    const long long runs = text != nullptr ? std::atoll(text) : 0;
    return runs > 0 ? runs : 3;
}

// Closed before main returns: mvl_close from a static destructor would run after the thread's
// call context (a thread_local) is gone.
std::unique_ptr<fixture> shared;

fixture& shared_fixture() {
    if (!shared) shared = std::make_unique<fixture>(bench_rows());
    return *shared;
}

// One run's figures.
struct run_figures {
    double wall = 0;
    double client_cpu = 0;
    double standin_cpu = 0;
    double busiest_node_cpu = 0;
    bool matches = false;
};

double process_cpu() {
    return bench::cpu_clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
}

// One run of the statement on a handle: timed are mvl_query and mvl_release, not the check
// between them. `client_cpu` is the whole process's.
run_figures timed_query(mvl_handle_t h, const std::string& text, const rows_of_cells& want) {
    run_figures out;
    double process = process_cpu();
    auto start = clock_type::now();
    mvl_query_result_t* result = nullptr;
    const mvl_error_t status = mvl_query(h, text.c_str(), &result);
    out.wall = std::chrono::duration<double>(clock_type::now() - start).count();
    out.client_cpu = process_cpu() - process;
    out.matches = status == MVL_SUCCESS && same(want, result);
    process = process_cpu();
    start = clock_type::now();
    mvl_release(h, result);
    out.wall += std::chrono::duration<double>(clock_type::now() - start).count();
    out.client_cpu += process_cpu() - process;
    return out;
}

// Runs the statement once against the in-process nodes, their I/O threads' CPU taken out of the
// client's.
run_figures run_once(fixture& f, const std::string& text, const rows_of_cells& want) {
    const std::vector<double> nodes_before = f.cluster->io_cpu_seconds_of_nodes();
    run_figures out = timed_query(f.h, text, want);
    const std::vector<double> nodes_after = f.cluster->io_cpu_seconds_of_nodes();
    for (std::size_t n = 0; n < nodes_after.size(); ++n) {
        const double used = nodes_after[n] - nodes_before[n];
        out.standin_cpu += used;
        out.busiest_node_cpu = std::max(out.busiest_node_cpu, used);
    }
    out.client_cpu -= out.standin_cpu;
    return out;
}

std::size_t round_trips_logged(fixture& f) {
    std::size_t out = 0;
    for (std::size_t n = 0; n < f.cluster->size(); ++n) out += f.cluster->node(n).log().round_trips();
    return out;
}

// The references of one run: the raw TCP of the exchanges it made, node by node in parallel.
void report_raw_floor(benchmark::State& state, const char* prefix,
                      const std::vector<bench::node_exchanges>& made, bool fresh_receive, double wall,
                      double client_cpu, double loop) {
    const bench::exchange_totals totals = bench::totals_of(made);
    const bench::raw_floor floor = bench::parallel_raw_round_trips(made, fresh_receive);
    const std::string p = prefix;
    const double mb = static_cast<double>(totals.reply_bytes) / 1e6;
    state.counters[p + "exchanges"] = static_cast<double>(totals.exchanges);
    state.counters[p + "MB_received"] = mb;
    state.counters[p + "wall_ms"] = wall * 1e3;
    state.counters[p + "client_cpu_ms"] = client_cpu * 1e3;
    state.counters[p + "client_ms_MB"] = mb > 0 ? client_cpu * 1e3 / mb : 0;
    state.counters[p + "loop_ms"] = loop * 1e3;
    state.counters[p + "raw_tcp_ms"] = floor.wall_seconds * 1e3;
    state.counters[p + "raw_tcp_client_cpu_ms"] = floor.client_cpu_seconds * 1e3;
    state.counters[p + "client_beyond_tcp_ms"] = (client_cpu - floor.client_cpu_seconds) * 1e3;
    state.counters[p + "x_loop"] = wall / loop;
    state.counters[p + "x_loop_tcp"] = wall / (loop + floor.wall_seconds);
    state.counters[p + "client_x_loop"] = client_cpu / loop;
}

// CLOCK_MONOTONIC, the clock `perf record -k CLOCK_MONOTONIC` stamps its samples with.
std::int64_t monotonic_ns() {
    ::timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

void BM_select(benchmark::State& state, const statement& s) {
    fixture& f = shared_fixture();
    if (!f.ready) {
        state.SkipWithError("the stand-in cluster could not be filled");
        return;
    }
    const rows_of_cells want = s.loop(f.ticks);
    // The first run: the nodes' first answer to the statement, and the process's first run of it
    // (after the fill and the statements before it).
    f.clear_logs();
    const run_figures first = run_once(f, s.text, want);
    if (!first.matches) {
        state.SkipWithError("the SELECT's result differs from the loop's");
        return;
    }
    const std::vector<bench::node_exchanges> first_made = bench::exchanges_of_nodes(*f.cluster);
    run_figures sum;
    // The runs' spread: a repeat that maps fresh memory again stands out from one that reuses it.
    double fastest_cpu = 1e9, slowest_cpu = 0;
    std::size_t runs = 0;
    // Every timed run's exchanges, counted from the nodes' logs; -1 when runs differed.
    double exchanges_per_run = -1;
    const std::int64_t timed_start = monotonic_ns();
    for (auto _ : state) {
        state.PauseTiming();
        f.clear_logs();
        state.ResumeTiming();
        const run_figures r = run_once(f, s.text, want);
        state.SetIterationTime(r.wall);
        if (!r.matches) state.SkipWithError("the SELECT's result differs from the loop's");
        sum.wall += r.wall;
        sum.client_cpu += r.client_cpu;
        fastest_cpu = std::min(fastest_cpu, r.client_cpu);
        slowest_cpu = std::max(slowest_cpu, r.client_cpu);
        sum.standin_cpu += r.standin_cpu;
        sum.busiest_node_cpu += r.busiest_node_cpu;
        const auto made = static_cast<double>(round_trips_logged(f));
        exchanges_per_run = runs == 0 || made == exchanges_per_run ? made : -1;
        ++runs;
    }
    if (std::getenv("MVL_BENCH_MARKS") != nullptr)
        std::fprintf(stderr, "timed runs of %s: %lld-%lld ns\n", s.name, static_cast<long long>(timed_start),
                     static_cast<long long>(monotonic_ns()));
    if (runs == 0) return;
    // The last timed run's exchanges, still in the logs.
    const std::vector<bench::node_exchanges> repeated_made = bench::exchanges_of_nodes(*f.cluster);
    f.clear_logs();
    const double loop = bench::best_seconds_of(3, [&] { benchmark::DoNotOptimize(s.loop(f.ticks)); });
    const double repeated_loop = s.repeated_loop_seconds ? s.repeated_loop_seconds(f.ticks) : loop;
    const double n = static_cast<double>(runs);
    state.counters["rows"] = static_cast<double>(want.size());
    report_raw_floor(state, "", repeated_made, false, sum.wall / n, sum.client_cpu / n, repeated_loop);
    if (exchanges_per_run < 0) state.counters["exchanges"] = -1;
    state.counters["client_cpu_min_ms"] = fastest_cpu * 1e3;
    state.counters["client_cpu_max_ms"] = slowest_cpu * 1e3;
    state.counters["client_ns_row"] = sum.client_cpu / n * 1e9 / static_cast<double>(f.ticks.rows());
    state.counters["standin_cpu_ms"] = sum.standin_cpu / n * 1e3;
    state.counters["standin_share"] = sum.busiest_node_cpu / sum.wall;
    report_raw_floor(state, "first_", first_made, true, first.wall, first.client_cpu, loop);
    state.counters["first_standin_cpu_ms"] = first.standin_cpu * 1e3;
    state.counters["first_x_repeated_client_cpu"] = first.client_cpu / (sum.client_cpu / n);
}

// The stand-in of the peak measurement, in a child process: it fills its nodes with the day
// through a handle of its own, sends "<uri>\n" (an empty line when the fill failed), then answers
// each command byte: 'b' with the bytes its nodes sent since the last 'b' (8 bytes), clearing
// their logs. End of input stops it.
struct child_cluster {
    pid_t pid = -1;
    int commands = -1;
    int answers = -1;
    std::string uri;
};

std::size_t peak_rows() {
    const char* text = std::getenv("MVL_BENCH_PEAK_ROWS");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 10'000'000;
}

bool read_fully(int fd, void* bytes, std::size_t size) {
    auto* at = static_cast<char*>(bytes);
    while (size != 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void serve_as_child(std::size_t rows, int commands, int answers) {
    std::unique_ptr<testing::cluster> cluster = testing::cluster::start(3);
    std::string line = cluster->uri();
    {
        day ticks(rows);
        mvl_handle_t h = nullptr;
        if (!connect_and_fill(h, line, ticks)) line.clear();
        if (h != nullptr) mvl_close(h);
    }
    line += '\n';
    if (::write(answers, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(1);
    char command = 0;
    while (::read(commands, &command, 1) == 1) {
        if (command != 'b') continue;
        std::uint64_t sent = 0;
        for (std::size_t n = 0; n < cluster->size(); ++n) {
            for (const testing::log_entry& e : cluster->node(n).log().entries())
                if (e.dir == testing::direction::out && e.bytes) sent += e.bytes->size();
            cluster->node(n).log().clear();
        }
        if (::write(answers, &sent, sizeof sent) != sizeof sent) break;
    }
    cluster.reset();
    ::_exit(0);
}

// Forks the child; in the parent, waits for its line. Called before any thread starts.
child_cluster start_child_cluster(std::size_t rows) {
    child_cluster out;
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return out;
    const pid_t pid = ::fork();
    if (pid < 0) return out;
    if (pid == 0) {
        ::close(to_child[1]);
        ::close(from_child[0]);
        serve_as_child(rows, to_child[0], from_child[1]);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    out.pid = pid;
    out.commands = to_child[1];
    out.answers = from_child[0];
    char c = 0;
    while (::read(out.answers, &c, 1) == 1 && c != '\n') out.uri += c;
    return out;
}

void stop_child_cluster(child_cluster& child) {
    if (child.pid < 0) return;
    ::close(child.commands);
    ::close(child.answers);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    child.pid = -1;
}

child_cluster peak_child;

// The process's resident set or its high-water mark, in bytes, from /proc/self/status.
double status_bytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string name;
    while (status >> name) {
        double kib = 0;
        if (name == field && status >> kib) return kib * 1024.0;
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

void BM_order_by_peak_memory(benchmark::State& state) {
    const statement& s = statements()[3];
    if (peak_child.uri.empty()) {
        state.SkipWithError("the child's stand-in cluster could not be filled");
        return;
    }
    const day ticks(peak_rows());
    const rows_of_cells want = s.loop(ticks);
    mvl_handle_t h = nullptr;
    if (mvl_open(&h, MVL_P_TCP) != MVL_SUCCESS || mvl_connect(h, peak_child.uri.c_str()) != MVL_SUCCESS) {
        state.SkipWithError("no connection to the child's stand-in cluster");
        if (h != nullptr) mvl_close(h);
        return;
    }
    std::uint64_t sent = 0;
    const auto nodes_sent = [&] {
        return ::write(peak_child.commands, "b", 1) == 1 &&
               read_fully(peak_child.answers, &sent, sizeof sent);
    };
    double growth = 0, wall = 0;
    bool matches = false, counted = nodes_sent();
    for (auto _ : state) {
        ::malloc_trim(0);
        const double before = status_bytes("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5";
        const auto start = clock_type::now();
        mvl_query_result_t* result = nullptr;
        const mvl_error_t status = mvl_query(h, s.text.c_str(), &result);
        wall = std::chrono::duration<double>(clock_type::now() - start).count();
        growth = status_bytes("VmHWM:") - before;
        matches = status == MVL_SUCCESS && same(want, result);
        mvl_release(h, result);
        state.SetIterationTime(wall);
    }
    counted = counted && nodes_sent();
    mvl_close(h);
    if (!matches) {
        state.SkipWithError("the SELECT's result differs from the loop's");
        return;
    }
    const double mb = counted ? static_cast<double>(sent) / 1e6 : 0;
    state.counters["rows"] = static_cast<double>(ticks.rows());
    state.counters["wall_ms"] = wall * 1e3;
    state.counters["MB_received"] = mb;
    state.counters["peak_growth_MB"] = growth / 1e6;
    state.counters["growth_x_received"] = mb > 0 ? growth / 1e6 / mb : 0;
}

// BM_first_in_process: each statement's first run in a process of its own, against nodes in
// another (forked) process, so the client's CPU is the whole process's and no statement before
// it left freed memory mapped. The client process is forked before any thread starts, connects,
// then runs the statement once and `select_runs()` times again; its figures come back through a
// pipe.
struct fresh_process_figures {
    double first_wall = 0;
    double first_client_cpu = 0;
    double first_page_faults = 0;
    double repeated_wall = 0;
    double repeated_client_cpu = 0;
    double repeated_page_faults = 0;
    std::uint64_t matched = 0;
};

// The process's page faults so far (minor and major): what the kernel spent mapping fresh pages.
double page_faults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

[[noreturn]] void run_statement_as_child(const statement& s, const std::string& uri, int answers) {
    fresh_process_figures out;
    mvl_handle_t h = nullptr;
    if (mvl_open(&h, MVL_P_TCP) == MVL_SUCCESS && mvl_connect(h, uri.c_str()) == MVL_SUCCESS) {
        const day ticks(bench_rows());
        const rows_of_cells want = s.loop(ticks);
        // A statement run first, untimed: what is left of the first run's excess is the
        // statement's own, the process's one-time costs (the thread's first parse, the answers
        // the handle keeps) paid before.
        if (const char* prelude = std::getenv("MVL_BENCH_PRELUDE")) {
            mvl_query_result_t* r = nullptr;
            mvl_query(h, prelude, &r);
            mvl_release(h, r);
        }
        double faults = page_faults();
        const std::int64_t first_start = monotonic_ns();
        const run_figures first = timed_query(h, s.text, want);
        const std::int64_t first_end = monotonic_ns();
        out.first_page_faults = page_faults() - faults;
        if (std::getenv("MVL_BENCH_MARKS") != nullptr)
            std::fprintf(stderr, "first run of %s: pid %d, %lld-%lld ns\n", s.name,
                         static_cast<int>(::getpid()), static_cast<long long>(first_start),
                         static_cast<long long>(first_end));
        out.first_wall = first.wall;
        out.first_client_cpu = first.client_cpu;
        bool matched = first.matches;
        const auto repeats = static_cast<double>(select_runs());
        for (benchmark::IterationCount i = 0; i < select_runs(); ++i) {
            faults = page_faults();
            const run_figures r = timed_query(h, s.text, want);
            out.repeated_page_faults += (page_faults() - faults) / repeats;
            out.repeated_wall += r.wall / repeats;
            out.repeated_client_cpu += r.client_cpu / repeats;
            matched = matched && r.matches;
        }
        out.matched = matched ? 1 : 0;
    }
    if (h != nullptr) mvl_close(h);
    const bool sent = ::write(answers, &out, sizeof out) == static_cast<ssize_t>(sizeof out);
    ::_exit(sent ? 0 : 1);
}

std::vector<fresh_process_figures> fresh_runs;

// Before any thread: a child holding the nodes, then one child per statement, one at a time.
void run_statements_in_fresh_processes() {
    child_cluster nodes = start_child_cluster(bench_rows());
    for (const statement& s : statements()) {
        fresh_process_figures figures;
        int from_child[2];
        if (!nodes.uri.empty() && ::pipe(from_child) == 0) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(from_child[0]);
                run_statement_as_child(s, nodes.uri, from_child[1]);
            }
            ::close(from_child[1]);
            if (pid > 0) {
                if (!read_fully(from_child[0], &figures, sizeof figures)) figures = {};
                int status = 0;
                ::waitpid(pid, &status, 0);
            }
            ::close(from_child[0]);
        }
        fresh_runs.push_back(figures);
    }
    stop_child_cluster(nodes);
}

void BM_first_in_process(benchmark::State& state, std::size_t index) {
    const fresh_process_figures& f = fresh_runs.at(index);
    for (auto _ : state) state.SetIterationTime(f.first_wall);
    if (f.matched == 0) {
        state.SkipWithError("the SELECT's result differs from the loop's, or the child failed");
        return;
    }
    state.counters["first_wall_ms"] = f.first_wall * 1e3;
    state.counters["first_client_cpu_ms"] = f.first_client_cpu * 1e3;
    state.counters["wall_ms"] = f.repeated_wall * 1e3;
    state.counters["client_cpu_ms"] = f.repeated_client_cpu * 1e3;
    state.counters["first_x_repeated_client_cpu"] = f.first_client_cpu / f.repeated_client_cpu;
    state.counters["first_page_faults"] = f.first_page_faults;
    state.counters["page_faults"] = f.repeated_page_faults;
}

bool fresh_processes_wanted() {
    const char* text = std::getenv("MVL_BENCH_FRESH");
    return text == nullptr || std::strcmp(text, "0") != 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread: the child takes a copy of a process that runs nothing yet.
    if (peak_rows() != 0) peak_child = start_child_cluster(peak_rows());
    if (fresh_processes_wanted()) run_statements_in_fresh_processes();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // First, while the heap holds nothing another statement freed.
    if (peak_rows() != 0)
        benchmark::RegisterBenchmark("BM_order_by_peak_memory", BM_order_by_peak_memory)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    for (const statement& s : statements())
        benchmark::RegisterBenchmark((std::string("BM_select/") + s.name).c_str(), BM_select, s)
            ->Iterations(select_runs())
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    for (std::size_t i = 0; i < fresh_runs.size(); ++i)
        benchmark::RegisterBenchmark((std::string("BM_first_in_process/") + statements()[i].name).c_str(),
                                     BM_first_in_process, i)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    shared.reset();
    stop_child_cluster(peak_child);
    benchmark::Shutdown();
    return 0;
}
