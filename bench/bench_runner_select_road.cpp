// The main job's four SELECTs through mvl_query on 3 stand-in nodes holding its day of ticks (a
// million rows by default, MVL_BENCH_ROWS sets another count): the first rows with LIMIT 5, five
// aggregations by hour, a WHERE on the symbol and the price, ORDER BY price DESC LIMIT 3. Each
// beside, measured in the same run:
// - a hand-written loop that computes the same result from the same rows in memory ("loop_ms";
//   for the ORDER BY a stable top-3: std::partial_sort of the positions, the position breaking
//   ties), against which every run's result is checked;
// - raw TCP of the bytes the nodes received and sent for it, in as many loopback round trips as
//   the statement's exchanges ("raw_tcp_ms"); "x_loop_tcp" = wall time / (loop + raw TCP).
// Time is split into the client's CPU ("client_cpu_ms", the process less the nodes' I/O
// threads, mvl_release included) and the nodes' ("standin_cpu_ms", their threads summed);
// "standin_share" is the busiest node's CPU over the statement's wall time: the part of the wait
// the stand-in, not the client, causes. "client_beyond_tcp_ms" is the client's CPU less what the
// client side of the raw TCP transfer spends ("raw_tcp_client_cpu_ms": the sending and receiving
// thread's CPU over the same round trips): what the client adds to moving the bytes. Each node answers every
// statement once before the timed runs, as a node holding the day would have it stored.
//
// BM_order_by_peak_memory: the ORDER BY … LIMIT 3 over a day of 10,000,000 ticks
// (MVL_BENCH_PEAK_ROWS sets another count, 0 leaves it out) against 3 stand-in nodes in a child
// process forked before any thread starts, so that the process's resident memory is the
// client's alone: "peak_growth_MB" is the most it grew over the statement's first run (its
// high-water mark reset just before, the freed heap given back first) and "growth_x_received"
// that over the bytes the nodes sent. The result is checked against the loop's.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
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
#include "bench/raw_tcp_reference.h"
#include "client/api.h"
#include "tests/cluster/cluster.h"
#include "tests/support/result_cells.h"

namespace {

using namespace mvl;
using clock_type = std::chrono::steady_clock;

constexpr std::int64_t day_start = 1767312000;  // 2026-01-02T00:00:00Z
constexpr std::int64_t hours = 24;
const std::array<std::string, 4> symbol_names = {"AAPL", "MSFT", "NVDA", "AMZN"};
const std::string day_range = " IN RANGE(2026-01-02, +1d)";

// The day as the main job generates it: row i at day_start + i x (one day / rows), its symbol
// i mod 4.
struct day {
    std::vector<mvl_timespec_t> timestamps;
    std::vector<double> prices;
    std::vector<std::int64_t> sizes;
    std::vector<mvl_string_t> symbols;

    explicit day(std::size_t rows) : timestamps(rows), prices(rows), sizes(rows), symbols(rows) {
        const std::int64_t step = 86400LL * 1'000'000'000LL / static_cast<std::int64_t>(rows);
        for (std::size_t i = 0; i < rows; ++i) {
            const std::int64_t ns = static_cast<std::int64_t>(i) * step;
            timestamps[i] = {day_start + ns / 1'000'000'000LL, ns % 1'000'000'000LL};
            prices[i] = 100.0 + static_cast<double>(i % 1000) * 0.25 + 50.0 * static_cast<double>(i % 4);
            sizes[i] = 1 + static_cast<std::int64_t>((i * 7) % 100);
            symbols[i] = {symbol_names[i % 4].data(), symbol_names[i % 4].size()};
        }
    }
    std::size_t rows() const { return prices.size(); }
};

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

rows_of_cells hourly(const day& d) {
    std::array<std::int64_t, hours> counts{}, size_sums{};
    std::array<double, hours> mins{}, maxs{}, sums{};
    for (std::size_t i = 0; i < d.rows(); ++i) {
        const auto h = static_cast<std::size_t>((d.timestamps[i].tv_sec - day_start) / 3600);
        const double p = d.prices[i];
        if (counts[h] == 0 || p < mins[h]) mins[h] = p;
        if (counts[h] == 0 || p > maxs[h]) maxs[h] = p;
        ++counts[h];
        sums[h] += p;
        size_sums[h] += d.sizes[i];
    }
    rows_of_cells out;
    for (std::size_t h = 0; h < hours; ++h)
        out.add({time_cell({day_start + 3600 * static_cast<std::int64_t>(h), 0}),
                 count_cell(static_cast<std::uint64_t>(counts[h])), double_cell(mins[h]),
                 double_cell(maxs[h]), double_cell(sums[h] / static_cast<double>(counts[h])),
                 int_cell(size_sums[h])});
    return out;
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
};

const std::vector<statement>& statements() {
    static const std::vector<statement> all = {
        {"limit_5", "SELECT $timestamp, sym, price, size FROM trades" + day_range + " LIMIT 5", first_rows},
        {"group_by_1h",
         "SELECT $timestamp, count(price), min(price), max(price), avg(price), sum(size) FROM trades" +
             day_range + " GROUP BY 1h",
         hourly},
        {"where_nvda_price_above_300",
         "SELECT $timestamp, price, size FROM trades" + day_range + " WHERE sym = 'NVDA' AND price > 300",
         nvda_above_300},
        {"order_by_price_desc_limit_3",
         "SELECT $timestamp, price FROM trades" + day_range + " ORDER BY price DESC LIMIT 3", top_3_prices},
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

// Runs the statement once: timed are mvl_query and mvl_release, not the check between them.
run_figures run_once(fixture& f, const std::string& text, const rows_of_cells& want) {
    const std::vector<double> nodes_before = f.cluster->io_cpu_seconds_of_nodes();
    run_figures out;
    double process = process_cpu();
    auto start = clock_type::now();
    mvl_query_result_t* result = nullptr;
    const mvl_error_t status = mvl_query(f.h, text.c_str(), &result);
    out.wall = std::chrono::duration<double>(clock_type::now() - start).count();
    out.client_cpu = process_cpu() - process;
    out.matches = status == MVL_SUCCESS && same(want, result);
    process = process_cpu();
    start = clock_type::now();
    mvl_release(f.h, result);
    out.wall += std::chrono::duration<double>(clock_type::now() - start).count();
    out.client_cpu += process_cpu() - process;
    const std::vector<double> nodes_after = f.cluster->io_cpu_seconds_of_nodes();
    for (std::size_t n = 0; n < nodes_after.size(); ++n) {
        const double used = nodes_after[n] - nodes_before[n];
        out.standin_cpu += used;
        out.busiest_node_cpu = std::max(out.busiest_node_cpu, used);
    }
    out.client_cpu -= out.standin_cpu;
    return out;
}

// The frames of one statement as the nodes saw them: round trips and the bytes each way.
struct exchanges {
    std::size_t round_trips = 0;
    std::size_t bytes_in = 0;
    std::size_t bytes_out = 0;
};

exchanges logged_exchanges(fixture& f) {
    exchanges out;
    for (std::size_t n = 0; n < f.cluster->size(); ++n) {
        out.round_trips += f.cluster->node(n).log().round_trips();
        for (const testing::log_entry& e : f.cluster->node(n).log().entries()) {
            const std::size_t size = e.bytes ? e.bytes->size() : 0;
            (e.dir == testing::direction::in ? out.bytes_in : out.bytes_out) += size;
        }
    }
    return out;
}

// The client's side of the raw transfer: the calling thread's CPU over `trips` loopback round
// trips of `request_size` bytes out and `reply_size` back (the peer's thread left out, as the
// nodes' are from the client's figure), the least of three rounds.
double raw_round_trips_client_cpu(std::size_t request_size, std::size_t reply_size, std::size_t trips) {
    using namespace mvl::network::testing;
    loopback_peer peer([=](int fd) {
        bytes in(request_size);
        const bytes out(reply_size, 0x42);
        while (read_exact(fd, in.data(), in.size()) && write_all(fd, out)) {
        }
    });
    const int fd = bench::connect_loopback(peer.endpoint().port());
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const bytes out(request_size, 0x24);
    bytes in(reply_size);
    double least = 1e9;
    for (int round = 0; round < 3; ++round) {
        const double start = bench::cpu_clock_seconds(CLOCK_THREAD_CPUTIME_ID);
        for (std::size_t i = 0; i < trips; ++i) {
            write_all(fd, out);
            read_exact(fd, in.data(), in.size());
        }
        least = std::min(least, bench::cpu_clock_seconds(CLOCK_THREAD_CPUTIME_ID) - start);
    }
    ::close(fd);
    return least;
}

void BM_select(benchmark::State& state, const statement& s) {
    fixture& f = shared_fixture();
    if (!f.ready) {
        state.SkipWithError("the stand-in cluster could not be filled");
        return;
    }
    const rows_of_cells want = s.loop(f.ticks);
    // The warm-up run: the nodes' first answer, and the frames a run exchanges.
    f.clear_logs();
    if (!run_once(f, s.text, want).matches) {
        state.SkipWithError("the SELECT's result differs from the loop's");
        return;
    }
    const exchanges seen = logged_exchanges(f);
    f.clear_logs();
    run_figures sum;
    std::size_t runs = 0;
    for (auto _ : state) {
        const run_figures r = run_once(f, s.text, want);
        state.SetIterationTime(r.wall);
        if (!r.matches) state.SkipWithError("the SELECT's result differs from the loop's");
        sum.wall += r.wall;
        sum.client_cpu += r.client_cpu;
        sum.standin_cpu += r.standin_cpu;
        sum.busiest_node_cpu += r.busiest_node_cpu;
        ++runs;
        state.PauseTiming();
        f.clear_logs();
        state.ResumeTiming();
    }
    if (runs == 0) return;
    const double loop = bench::best_seconds_of(3, [&] { benchmark::DoNotOptimize(s.loop(f.ticks)); });
    const std::size_t trips = std::max<std::size_t>(seen.round_trips, 1);
    double raw_tcp = 1e9;
    for (int round = 0; round < 3; ++round)
        raw_tcp =
            std::min(raw_tcp, bench::raw_round_trip_seconds(seen.bytes_in / trips, seen.bytes_out / trips,
                                                            static_cast<int>(trips)) *
                                  static_cast<double>(trips));
    const double raw_tcp_cpu =
        raw_round_trips_client_cpu(seen.bytes_in / trips, seen.bytes_out / trips, trips);
    const double n = static_cast<double>(runs);
    const double mb = static_cast<double>(seen.bytes_out) / 1e6;
    state.counters["rows"] = static_cast<double>(want.size());
    state.counters["wall_ms"] = sum.wall / n * 1e3;
    state.counters["client_cpu_ms"] = sum.client_cpu / n * 1e3;
    state.counters["standin_cpu_ms"] = sum.standin_cpu / n * 1e3;
    state.counters["standin_share"] = sum.busiest_node_cpu / sum.wall;
    state.counters["exchanges"] = static_cast<double>(seen.round_trips);
    state.counters["MB_received"] = mb;
    state.counters["client_ms_MB"] = mb > 0 ? sum.client_cpu / n * 1e3 / mb : 0;
    state.counters["loop_ms"] = loop * 1e3;
    state.counters["raw_tcp_ms"] = raw_tcp * 1e3;
    state.counters["raw_tcp_client_cpu_ms"] = raw_tcp_cpu * 1e3;
    state.counters["client_beyond_tcp_ms"] = (sum.client_cpu / n - raw_tcp_cpu) * 1e3;
    state.counters["x_loop"] = sum.wall / n / loop;
    state.counters["x_loop_tcp"] = sum.wall / n / (loop + raw_tcp);
    state.counters["client_x_loop"] = sum.client_cpu / n / loop;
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

}  // namespace

int main(int argc, char** argv) {
    // Before any thread: the child takes a copy of a process that runs nothing yet.
    if (peak_rows() != 0) peak_child = start_child_cluster(peak_rows());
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
    benchmark::RunSpecifiedBenchmarks();
    shared.reset();
    stop_child_cluster(peak_child);
    benchmark::Shutdown();
    return 0;
}
