// vorlisk's copy of 10M points x 5 columns (double, int64, timestamp, string, blob) between two
// tables of three stand-in nodes, beside a plain loop over the same chunks that reads the same
// columns with the range calls and writes them with mvl_exp_batch_push ("x_exp_batch_push").
// The ratio copy / reference is printed. The chunk's first point comes from what was seeded (the
// chunk query's answer), so both sides do the same reads. MVL_BENCH_POINTS scales the count.
// BM_CloneCopySymbols does the same with the string column a symbol column (three names): its
// rows' names are mapped to codes on both sides.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/cluster/cluster.h"
#include "tools/clone/clone_run.h"
#include "tools/common/cluster.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::int64_t shard_ms = 10'000;
// Handed to copy_range on one side and to chunk_end on the other, so both sides work with the same
// chunk setting.
constexpr std::int64_t batch_count = 10;
const char* const column_names[] = {"d", "i", "t", "s", "b"};
// Parallel to column_names by index; the data arrays built for the pushes follow the same order.
const mvl_ts_column_type_t column_types[] = {MVL_TS_COLUMN_DOUBLE, MVL_TS_COLUMN_INT64,
                                             MVL_TS_COLUMN_TIMESTAMP, MVL_TS_COLUMN_STRING,
                                             MVL_TS_COLUMN_BLOB};
constexpr int text_column = 3;

// The columns as vorlisk lists them: the text column a symbol one when `symbols`.
void list_columns(mvl_ts_column_t (&columns)[5], bool symbols) {
    for (int k = 0; k < 5; ++k) columns[k] = {column_names[k], column_types[k]};
    if (symbols) columns[text_column].type = MVL_TS_COLUMN_SYMBOL;
}

// Without the variable the count is 10 million. Otherwise the leading decimal digits count, and
// text that starts with no number gives 0.
std::size_t point_count() {
    const char* text = std::getenv("MVL_BENCH_POINTS");
    return text != nullptr ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : 10'000'000;
}

// One point per millisecond from the epoch.
mvl_timespec_t time_of(std::size_t k) {
    // Point 1500 lands at {1, 500000000}.
    return {static_cast<std::int64_t>(k / 1000), static_cast<std::int64_t>(k % 1000) * 1'000'000};
}

// Holds the nodes, the connection and the seeding parameters for one benchmark run. Member order
// matters: c is initialised from nodes->uri(), and since members are destroyed in reverse, the
// connection goes away before the nodes do. Set symbols before the first add_table, which reads it
// to pick the schema.
struct fixture {
    std::unique_ptr<mvl::testing::cluster> nodes = mvl::testing::cluster::start(3);
    mvl::api::cluster c = mvl::api::cluster::connect(nodes->uri(), "", "");
    std::size_t points = point_count();
    bool symbols = false;

    // Creates a table with the five columns, by query text for the symbol variant and by
    // mvl_ts_create otherwise. The text spells out names, types and the 10s shard size by hand, so
    // a change to column_names, column_types or shard_ms has to be repeated there.
    void add_table(const std::string& name) {
        if (symbols) {
            mvl_query_result_t* result = nullptr;
            const std::string text = "CREATE TABLE " + name +
                                     " (d DOUBLE, i INT64, t TIMESTAMP, s SYMBOL(clone_names), b BLOB)"
                                     " SHARD_SIZE = 10s";
            const mvl_error_t s = mvl_query(c.handle(), text.c_str(), &result);
            // Released before the status is tested, so the throwing path does not skip it.
            mvl_release(c.handle(), result);
            if (MVL_FAILED(s)) throw std::runtime_error("cannot create " + name);
            return;
        }
        mvl_ts_column_t columns[5];
        list_columns(columns, false);
        if (MVL_FAILED(mvl_ts_create(c.handle(), name.c_str(), shard_ms, columns, 5)))
            throw std::runtime_error("cannot create " + name);
    }
    // Pushes the points first to first + n - 1 as one transactional batch. The column structs only
    // point into the local vectors, which therefore have to outlive the push call.
    void push_rows(const std::string& table, std::size_t first, std::size_t n) {
        static const char* const words[] = {"alpha", "beta", "gamma"};
        std::vector<mvl_timespec_t> times(n), stamps(n);
        std::vector<double> doubles(n);
        std::vector<std::int64_t> ints(n);
        std::vector<mvl_string_t> strings(n);
        std::vector<mvl_blob_t> blobs(n);
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t k = first + j;
            times[j] = time_of(k);
            doubles[j] = static_cast<double>(k) * 0.5;
            ints[j] = static_cast<std::int64_t>(k);
            stamps[j] = time_of(k * 2);
            // The fixed length 4 fits the shortest word, so the stored values are "alph", "beta"
            // and "gamm". The blob below takes the next word, so string and blob differ in each
            // row.
            strings[j] = {words[k % 3], 4};
            blobs[j] = {words[(k + 1) % 3], 4};
        }
        const void* data[] = {doubles.data(), ints.data(), stamps.data(), strings.data(), blobs.data()};
        mvl_exp_batch_push_column columns[5];
        // The name length is 1 because each column name is a single character. The text column is
        // pushed as a plain string even when the table declares it a symbol.
        for (int k = 0; k < 5; ++k) columns[k] = {{column_names[k], 1}, column_types[k], data[k]};
        mvl_exp_batch_push_table t{};
        t.name = {table.c_str(), table.size()};
        t.row_count = n;
        t.column_count = 5;
        t.timestamps = times.data();
        t.columns = columns;
        if (MVL_FAILED(mvl_exp_batch_push(c.handle(), MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &t, nullptr, 1)))
            throw std::runtime_error("cannot push into " + table);
    }
    // Pushes in slices of 100,000 rows with a shorter last one: 250,000 points go as 100,000,
    // 100,000 and 50,000. Zero points push nothing.
    void seed(const std::string& table) {
        for (std::size_t first = 0; first < points; first += 100'000)
            push_rows(table, first, std::min<std::size_t>(100'000, points - first));
    }
    // An upper bound beyond the last point, on a whole second: 1,500 points end at 1.499 s,
    // time_of(1500) is 1.5 s, and the result is {2, 0}.
    mvl::timespec end() const {
        const mvl_timespec_t last = time_of(points);
        return {last.tv_sec + 1, 0};
    }
    // What the chunk query finds: the first seeded point at or after start.
    mvl::clone::first_point_finder finder() const {
        // The count is copied into the closure, so the returned finder does not refer back to the
        // fixture.
        const std::size_t n = points;
        return [n](const mvl::timespec& start, const mvl::timespec&) -> std::optional<mvl::timespec> {
            // Rounds up to the next whole millisecond, since a point before start must not be
            // returned: {2, 0} gives 2000, {2, 1} gives 2001. As points sit one per millisecond,
            // that number is also the point's index, which is why it is compared with n.
            const std::int64_t ms = start.seconds * 1000 + (start.nanoseconds + 999'999) / 1'000'000;
            if (ms >= static_cast<std::int64_t>(n)) return std::nullopt;
            return mvl::timespec{std::max<std::int64_t>(ms, 0) / 1000,
                                 (std::max<std::int64_t>(ms, 0) % 1000) * 1'000'000};
        };
    }
};

// The clock covers creating the batch table as well as the copy; only building the column list
// stays outside.
double clone_seconds(fixture& f, const std::string& dest) {
    mvl_ts_column_t columns[5];
    list_columns(columns, f.symbols);
    const auto begin = clock_type::now();
    mvl::api::batch_state batch = f.c.init_batch_table(dest, columns, 5);
    mvl::clone::copy_range(f.c, "src", columns, 5, batch, shard_ms, {0, 0}, f.end(), batch_count, f.finder());
    return std::chrono::duration<double>(clock_type::now() - begin).count();
}

// The same chunks, read column by column and pushed as rows of one table.
double reference_seconds(fixture& f, const std::string& dest) {
    const auto begin = clock_type::now();
    const auto find = f.finder();
    mvl::timespec start{0, 0};
    const mvl::timespec end = f.end();
    // Each pass handles one chunk, from the first point at or after start up to stop. The loop
    // ends when the finder returns nullopt, that is once start has passed the last seeded point.
    while (const auto first = find(start, end)) {
        const mvl::timespec stop = mvl::clone::chunk_end(*first, end, shard_ms, batch_count);
        const mvl_ts_range range{{first->seconds, first->nanoseconds}, {stop.seconds, stop.nanoseconds}};
        const char* src = "src";
        mvl_ts_double_point* d = nullptr;
        mvl_ts_int64_point* i = nullptr;
        mvl_ts_timestamp_point* t = nullptr;
        mvl_ts_string_point* s = nullptr;
        mvl_ts_blob_point* b = nullptr;
        std::size_t n = 0, ni = 0, nt = 0, ns = 0, nb = 0;
        mvl_handle_t h = f.c.handle();
        // The columns are joined into rows by index further down, so each must return as many
        // points as the first; a differing count is treated like a failed read.
        if (MVL_FAILED(mvl_ts_double_get_ranges(h, src, "d", &range, 1, &d, &n)) ||
            MVL_FAILED(mvl_ts_int64_get_ranges(h, src, "i", &range, 1, &i, &ni)) ||
            MVL_FAILED(mvl_ts_timestamp_get_ranges(h, src, "t", &range, 1, &t, &nt)) ||
            MVL_FAILED(mvl_ts_string_get_ranges(h, src, "s", &range, 1, &s, &ns)) ||
            MVL_FAILED(mvl_ts_blob_get_ranges(h, src, "b", &range, 1, &b, &nb)) || ni != n || nt != n ||
            ns != n || nb != n)
            throw std::runtime_error("reference read failed");
        std::vector<mvl_timespec_t> times(n), stamps(n);
        std::vector<double> doubles(n);
        std::vector<std::int64_t> ints(n);
        std::vector<mvl_string_t> strings(n);
        std::vector<mvl_blob_t> blobs(n);
        for (std::size_t j = 0; j < n; ++j) {
            // The double column's timestamps serve for the whole row. This holds because push_rows
            // gave all five columns the same time per row.
            times[j] = d[j].timestamp;
            doubles[j] = d[j].value;
            ints[j] = i[j].value;
            stamps[j] = t[j].value;
            // Pointer and length only: the bytes stay in the arrays returned by the reads, so
            // those may be released only after the push.
            strings[j] = {s[j].content, s[j].content_length};
            blobs[j] = {b[j].content, b[j].content_length};
        }
        const void* data[] = {doubles.data(), ints.data(), stamps.data(), strings.data(), blobs.data()};
        mvl_exp_batch_push_column columns[5];
        for (int k = 0; k < 5; ++k) columns[k] = {{column_names[k], 1}, column_types[k], data[k]};
        mvl_exp_batch_push_table table{};
        table.name = {dest.c_str(), dest.size()};
        table.row_count = n;
        table.column_count = 5;
        table.timestamps = times.data();
        table.columns = columns;
        // The status is kept and tested after the releases, so a failed push still gives the five
        // results back.
        const mvl_error_t pushed =
            mvl_exp_batch_push(h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &table, nullptr, 1);
        for (const void* p :
             {static_cast<const void*>(d), static_cast<const void*>(i), static_cast<const void*>(t),
              static_cast<const void*>(s), static_cast<const void*>(b)})
            mvl_release(h, p);
        if (MVL_FAILED(pushed)) throw std::runtime_error("reference push failed");
        start = stop;
    }
    return std::chrono::duration<double>(clock_type::now() - begin).count();
}

// Seeds one source table, then in each iteration copies it into two new tables, once per method.
// Seeding and table creation fall outside both measured times.
void clone_copy(benchmark::State& state, bool symbols) {
    fixture f;
    f.symbols = symbols;
    f.add_table("src");
    f.seed("src");
    int round = 0;
    double copy = 0, reference = 0;
    for (auto _ : state) {
        const std::string a = std::string("copy") + std::to_string(round),
                          b = std::string("plain") + std::to_string(round);
        // Raised after the names are built: the first pair is copy0 and plain0, and from here on
        // round is the number of passes to divide by.
        ++round;
        f.add_table(a);
        f.add_table(b);
        copy += clone_seconds(f, a);
        reference += reference_seconds(f, b);
        // Reports the mean copy time so far; the reference's time does not enter it. With the
        // single iteration registered below, the mean is that one copy.
        state.SetIterationTime(copy / round);
    }
    // Counts values rather than rows: 10 million rows give 50 million.
    state.counters["points"] = static_cast<double>(f.points * 5);
    state.counters["copy_s"] = copy / round;
    state.counters["x_exp_batch_push_s"] = reference / round;
    state.counters["ratio_copy_over_reference"] = copy / reference;
    std::printf("clone copy%s %.3f s, range reads + mvl_exp_batch_push %.3f s, ratio %.2f\n",
                symbols ? " (symbol column)" : "", copy / round, reference / round, copy / reference);
}

void BM_CloneCopy(benchmark::State& state) {
    clone_copy(state, false);
}
// Manual time makes the framework report what SetIterationTime was given instead of the whole loop
// body, which also creates tables and runs the reference.
BENCHMARK(BM_CloneCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CloneCopySymbols(benchmark::State& state) {
    clone_copy(state, true);
}
BENCHMARK(BM_CloneCopySymbols)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
