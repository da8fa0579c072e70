// The batch writer's hot paths, each beside a reference measured in the same run:
// - ts_batch_push of 1M rows x 5 columns (double, int64, timestamp, 16-byte strings, 64-byte
//   blobs) to 1 and 3 discarding stand-in nodes, over raw loopback TCP carrying the same bytes
//   to a reader that drops them (the best of five streams, with their spread; the first push apart,
//   "first_x_raw_tcp", from the repeats, "x_raw_tcp"), and over raw frames of the sizes each node
//   received in the last push, each read whole and answered by a reply of the size it was sent
//   before the next, from a thread per node ("x_frames_tcp", "first_x_frames_tcp") and from one
//   thread as the client's event loop sends them ("x_frames_1t_tcp", "first_x_frames_1t_tcp"),
//   with the client's and the stand-in's CPU per MB (cpu_meter.h);
// - ts_batch_push of four pushes (BM_EncodeHelpers: the 5 columns above, texts and blobs alone,
//   the truncating insert's 10M points, the main job's three columns in a transaction) written
//   with no encode helper and with helpers, in one run, first pushes apart from repeats: the
//   helpers' wall time and client CPU over none's;
// - the main job's fill through mvl_exp_batch_push (BM_SymbolPush: 1M rows with a SYMBOL
//   column, in a transaction), over the same push with the symbol column an INT64 column of
//   codes ("cpu_x_coded"): what mapping the rows' texts to codes costs;
// - the encoding of one shard message of 10,000 rows, over a memcpy of its bytes ("x_memcpy");
// - block filling of a table writer, dense (every column set in every row) and sparse (one
//   column of five per row, the others padded), over push_back of the same values and offsets
//   into plain vectors ("x_push_back").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <span>
#include <string>

#include "bench/batch_push_rows.h"
#include "bench/cluster_frames.h"
#include "bench/cpu_meter.h"
#include "bench/main_job_day.h"
#include "bench/raw_tcp_reference.h"
#include "client/api/handle.h"
#include "client/api/timestamps.h"
#include "client/batch/batch_push.h"
#include "client/batch/push_plan.h"
#include "client/batch/shard_messages.h"
#include "client/batch/timeseries_table.h"
#include "client/network/loopback_node_testing.h"
#include "runtime/platform/endpoint_text.h"
#include "tests/cluster/cluster.h"

namespace {

using namespace mvl;
using clock_type = std::chrono::steady_clock;

constexpr std::size_t push_rows = 1'000'000;

using pushed_data = bench::pushed_rows;

const pushed_data& data() {
    static const pushed_data d(push_rows);
    return d;
}

// The bytes of every shard message the push sends.
std::size_t encoded_bytes(const pushed_data& d) {
    std::size_t total = 0;
    client::symbol_code_cursors cursors;
    (void)client::prepare_push(client::batch_push_mode::fast, d.push(), cursors,
                               [&](client::shard_push_message m) {
                                   total += client::encode_shard_push(m).bytes.size();
                                   return MVL_SUCCESS;
                               });
    return total;
}

void BM_BatchPush(benchmark::State& state) {
    const auto nodes = static_cast<std::size_t>(state.range(0));
    const pushed_data& d = data();
    auto cluster = mvl::testing::cluster::start(nodes);
    for (std::size_t n = 0; n < nodes; ++n) cluster->node(n).shards().discard(true);
    mvl_handle_t h = nullptr;
    const std::string uri = cluster->uri();
    if (mvl_open(&h, MVL_P_TCP) != MVL_SUCCESS || mvl_connect(h, uri.c_str()) != MVL_SUCCESS) {
        state.SkipWithError("connect failed");
        mvl_close(h);
        return;
    }
    client::transaction_token token;
    api::handle& handle = *api::handle::from_c(h);
    (void)client::acquire_timestamp(token, handle, cluster->node(0).info().id, false, false);
    const std::size_t bytes = encoded_bytes(d);
    const bench::stream_reference reference = bench::raw_stream_reference(bytes, 1 << 20);
    const double fresh_receive = bench::fresh_receive_cpu_seconds(bytes, 1 << 20);
    bench::cpu_meter cpu(*cluster);
    bench::first_and_repeats runs;
    std::vector<std::vector<bench::frame_exchange>> frames;
    for (auto _ : state) {
        cpu.start();
        const auto start = clock_type::now();
        const mvl_error_t status =
            client::ts_batch_push(handle, token, client::batch_push_mode::fast, d.push());
        runs.add(std::chrono::duration<double>(clock_type::now() - start).count());
        cpu.stop();
        if (status != MVL_SUCCESS) state.SkipWithError("push failed");
        state.PauseTiming();
        frames = bench::frames_of(*cluster);
        for (std::size_t n = 0; n < nodes; ++n) cluster->node(n).log().clear();
        state.ResumeTiming();
    }
    mvl_close(h);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    bench::report_frames_references(state, reference, frames, runs);
    cpu.report(state, static_cast<double>(bytes) / 1e6, runs.runs, fresh_receive);
}
BENCHMARK(BM_BatchPush)->Arg(1)->Arg(3)->Iterations(4)->Unit(benchmark::kMillisecond);

// The pushes the encode helpers are weighed on (BM_EncodeHelpers): the rows, their mode and the
// tables as ts_batch_push reads them.
struct helper_case {
    client::batch_push_mode mode = client::batch_push_mode::fast;
    client::push_tables push;
};

helper_case one_table(client::batch_push_mode mode, const mvl_exp_batch_push_table& table,
                      const mvl_exp_batch_push_table_schema& schema) {
    helper_case out{mode, {}};
    out.push.tables = &table;
    out.push.count = 1;
    out.push.schemas = &schema;
    return out;
}

// A table of `rows` rows at `times` (no truncation, no duplicate check).
mvl_exp_batch_push_table table_of(const char* name, std::size_t rows, const mvl_timespec_t* times,
                                  std::span<const mvl_exp_batch_push_column> columns) {
    mvl_exp_batch_push_table t{};
    t.name = {name, std::strlen(name)};
    t.row_count = rows;
    t.column_count = columns.size();
    t.timestamps = times;
    t.columns = columns.data();
    return t;
}

// 1M rows x 5 columns, the push of BM_BatchPush.
const helper_case& five_columns() {
    static const helper_case c{client::batch_push_mode::fast, data().push()};
    return c;
}

// The same rows in a transaction: what the mode alone changes.
const helper_case& five_columns_transactional() {
    static const helper_case c{client::batch_push_mode::transactional, data().push()};
    return c;
}

// Texts and blobs alone: 200,000 rows of a 16-byte string and a 64-byte blob, 18 MB encoded,
// whose cells hold more bytes than a number's 8.
struct texts_and_blobs_rows {
    bench::pushed_rows rows{200'000};
    std::vector<mvl_exp_batch_push_column> columns{rows.columns[3], rows.columns[4]};
    std::vector<mvl_exp_batch_push_column_schema> schemas{rows.schemas[3], rows.schemas[4]};
    mvl_exp_batch_push_table table = rows.table;
    mvl_exp_batch_push_table_schema schema = rows.schema;
    texts_and_blobs_rows() {
        table.column_count = columns.size();
        table.columns = columns.data();
        schema.columns = schemas.data();
    }
};

const helper_case& texts_and_blobs() {
    static const texts_and_blobs_rows rows;
    static const helper_case c = one_table(client::batch_push_mode::fast, rows.table, rows.schema);
    return c;
}

// mvl_ts_double_insert_truncate's push of 10M points: the caller's point records read where
// they lie, every shard of the range truncated.
struct truncated_points_rows {
    std::vector<mvl_ts_double_point> points;
    mvl_ts_range everything{};
    mvl_exp_batch_push_column column{};
    mvl_exp_batch_push_column_schema column_schema{};
    mvl_exp_batch_push_table table{};
    mvl_exp_batch_push_table_schema schema{};
    std::size_t stride = sizeof(mvl_ts_double_point);

    explicit truncated_points_rows(std::size_t count) : points(count) {
        for (std::size_t i = 0; i < count; ++i)
            points[i] = {
                {static_cast<std::int64_t>(i / 1000), static_cast<std::int64_t>(i % 1000) * 1'000'000},
                static_cast<double>(i)};
        everything = {{0, 0}, {static_cast<std::int64_t>(count / 1000) + 1, 0}};
        column = {{"d", 1}, MVL_TS_COLUMN_DOUBLE, &points.front().value};
        column_schema = {MVL_TS_COLUMN_DOUBLE, 0, {nullptr, 0}};
        table = {{"bench", 5}, count, 1, &points.front().timestamp, &column, &everything, 1, 0, nullptr, 0};
        schema = {10'000, &column_schema};
    }
};

const helper_case& truncated_points() {
    static const truncated_points_rows rows(10'000'000);
    static const helper_case c = [] {
        helper_case out = one_table(client::batch_push_mode::truncate, rows.table, rows.schema);
        out.push.row_strides = &rows.stride;
        return out;
    }();
    return c;
}

// The main job's three columns (a symbol's codes, the price, the size) of its day of 1M ticks,
// in a transaction.
struct main_job_rows {
    bench::day ticks{1'000'000};
    client::symbol_code_lists codes;
    std::vector<mvl_exp_batch_push_column> columns;
    std::vector<mvl_exp_batch_push_column_schema> schemas;
    mvl_exp_batch_push_table table{};
    mvl_exp_batch_push_table_schema schema{};

    main_job_rows() {
        std::vector<std::int64_t> symbol_codes(ticks.rows());
        for (std::size_t i = 0; i < symbol_codes.size(); ++i)
            symbol_codes[i] = static_cast<std::int64_t>(i % 4);
        codes.emplace_back(0, std::move(symbol_codes));
        columns = {{{"sym", 3}, MVL_TS_COLUMN_STRING, ticks.symbols.data()},
                   {{"price", 5}, MVL_TS_COLUMN_DOUBLE, ticks.prices.data()},
                   {{"size", 4}, MVL_TS_COLUMN_INT64, ticks.sizes.data()}};
        schemas = {{MVL_TS_COLUMN_SYMBOL, 0, {"symbols", 7}},
                   {MVL_TS_COLUMN_DOUBLE, 1, {nullptr, 0}},
                   {MVL_TS_COLUMN_INT64, 2, {nullptr, 0}}};
        table = table_of("trades", ticks.rows(), ticks.timestamps.data(), columns);
        schema = {3'600'000, schemas.data()};
    }
};

const helper_case& main_job_three_columns() {
    static const main_job_rows rows;
    static const helper_case c = [] {
        helper_case out = one_table(client::batch_push_mode::transactional, rows.table, rows.schema);
        out.push.codes = &rows.codes;
        return out;
    }();
    return c;
}

// What each push of one helper setting took, first pushes apart.
struct helper_figures {
    std::vector<double> first_wall, first_cpu, repeated_wall, repeated_cpu;
};

// The median, steadier than the mean on a loaded machine where a push now and then waits for a core.
double median_of(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The push with no helper and with 1 up to encode_helper_count() of them, in one run: each round
// opens a handle per setting (the block cache emptied by the last close, so each handle's first
// push writes into fresh pages as a process's first push does), pushes once and then `repeats`
// times more; the settings' order turns from round to round. Figures are medians over the
// rounds' pushes: "none_" ones without helpers, "hN_" ones N helpers' over none's (a wall figure
// below 1 is a gain, a CPU figure above 1 its cost), "first_" ones of the first pushes;
// "policy_helpers" is what push_encode_helpers() starts for the push.
void BM_EncodeHelpers(benchmark::State& state, const helper_case& (*make)()) {
    const auto nodes = static_cast<std::size_t>(state.range(0));
    const helper_case& c = make();
    auto cluster = mvl::testing::cluster::start(nodes);
    for (std::size_t n = 0; n < nodes; ++n) cluster->node(n).shards().discard(true);
    const std::size_t settings = client::encode_helper_count() + 1;
    std::vector<helper_figures> figures(settings);
    constexpr std::size_t rounds = 6;
    constexpr int repeats = 3;
    const std::string uri = cluster->uri();
    bool failed = false;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        for (std::size_t round = 0; round < rounds; ++round)
            for (std::size_t k = 0; k < settings; ++k) {
                const std::size_t s = (k + round) % settings;
                mvl_handle_t h = nullptr;
                if (mvl_open(&h, MVL_P_TCP) != MVL_SUCCESS || mvl_connect(h, uri.c_str()) != MVL_SUCCESS) {
                    failed = true;
                    mvl_close(h);
                    continue;
                }
                api::handle& handle = *api::handle::from_c(h);
                client::push_tables push = c.push;
                push.encode_helpers = s;
                for (int i = 0; i <= repeats; ++i) {
                    client::transaction_token token;
                    failed |= client::acquire_timestamp(token, handle, chord::entry_id{}, false, true) !=
                              MVL_SUCCESS;
                    const double cpu_before =
                        bench::cpu_clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - cluster->io_cpu_seconds();
                    const auto start = clock_type::now();
                    failed |= client::ts_batch_push(handle, token, c.mode, push) != MVL_SUCCESS;
                    const double wall = std::chrono::duration<double>(clock_type::now() - start).count();
                    const double cpu = bench::cpu_clock_seconds(CLOCK_PROCESS_CPUTIME_ID) -
                                       cluster->io_cpu_seconds() - cpu_before;
                    helper_figures& f = figures[s];
                    (i == 0 ? f.first_wall : f.repeated_wall).push_back(wall);
                    (i == 0 ? f.first_cpu : f.repeated_cpu).push_back(cpu);
                    bytes = 0;
                    for (const auto& frames : bench::frames_of(*cluster))
                        for (const bench::frame_exchange& e : frames) bytes += e.request_bytes;
                    for (std::size_t n = 0; n < nodes; ++n) cluster->node(n).log().clear();
                }
                mvl_close(h);
            }
    }
    if (failed) state.SkipWithError("a push failed");
    const auto ms = [](const std::vector<double>& runs) { return median_of(runs) * 1e3; };
    const helper_figures& none = figures[0];
    state.counters["none_first_ms"] = ms(none.first_wall);
    state.counters["none_first_cpu_ms"] = ms(none.first_cpu);
    state.counters["none_ms"] = ms(none.repeated_wall);
    state.counters["none_cpu_ms"] = ms(none.repeated_cpu);
    for (std::size_t s = 1; s < settings; ++s) {
        const helper_figures& f = figures[s];
        const std::string p = "h" + std::to_string(s) + "_";
        state.counters[p + "first_wall_x"] = ms(f.first_wall) / ms(none.first_wall);
        state.counters[p + "first_cpu_x"] = ms(f.first_cpu) / ms(none.first_cpu);
        state.counters[p + "wall_x"] = ms(f.repeated_wall) / ms(none.repeated_wall);
        state.counters[p + "cpu_x"] = ms(f.repeated_cpu) / ms(none.repeated_cpu);
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["policy_helpers"] = static_cast<double>(
        client::push_encode_helpers(c.mode, c.push, nodes, client::expected_push_bytes(c.push)));
}
BENCHMARK_CAPTURE(BM_EncodeHelpers, five_columns, five_columns)
    ->Arg(1)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeHelpers, five_columns_transactional, five_columns_transactional)
    ->Arg(1)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeHelpers, texts_and_blobs, texts_and_blobs)
    ->Arg(1)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeHelpers, truncated_points, truncated_points)
    ->Arg(1)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeHelpers, main_job_three_columns, main_job_three_columns)
    ->Arg(1)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The main job's fill: its day of 1M ticks (a SYMBOL column, the price, the size) through
// mvl_exp_batch_push in a transaction, the schemas fetched, to 1 and 3 discarding nodes, beside
// the same push with the symbol column an INT64 column of codes ("coded_"): the same frames but
// for the symbol reads, so "symbol_cpu_ms", the client CPU between them, is what mapping the
// rows' texts to codes costs, and "client_ms_MB" is per MB the nodes received. After one push
// of each, `rounds` pushes of both alternate.
void BM_SymbolPush(benchmark::State& state) {
    const auto nodes = static_cast<std::size_t>(state.range(0));
    static const bench::day ticks(1'000'000);
    auto cluster = mvl::testing::cluster::start(nodes);
    mvl::testing::stored_table symbols;
    symbols.shard_size_ms = 3'600'000;
    symbols.columns = {{"sym", MVL_TS_COLUMN_SYMBOL, "symbols"}, {"price", 0, ""}, {"size", 2, ""}};
    mvl::testing::stored_table coded = symbols;
    coded.columns[0] = {"sym", MVL_TS_COLUMN_INT64, ""};
    for (std::size_t n = 0; n < nodes; ++n) {
        cluster->node(n).shards().discard(true);
        cluster->node(n).tables().put("trades", symbols);  // whichever node owns it answers
        cluster->node(n).tables().put("trades_coded", coded);
    }
    std::vector<std::int64_t> codes(ticks.rows());
    for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<std::int64_t>(i % 4);
    std::array<mvl_exp_batch_push_column, 3> symbol_columns{
        {{{"sym", 3}, MVL_TS_COLUMN_STRING, ticks.symbols.data()},
         {{"price", 5}, MVL_TS_COLUMN_DOUBLE, ticks.prices.data()},
         {{"size", 4}, MVL_TS_COLUMN_INT64, ticks.sizes.data()}}};
    std::array<mvl_exp_batch_push_column, 3> coded_columns = symbol_columns;
    coded_columns[0] = {{"sym", 3}, MVL_TS_COLUMN_INT64, codes.data()};
    const std::array<mvl_exp_batch_push_table, 2> tables{
        table_of("trades", ticks.rows(), ticks.timestamps.data(), symbol_columns),
        table_of("trades_coded", ticks.rows(), ticks.timestamps.data(), coded_columns)};
    mvl_handle_t h = nullptr;
    const std::string uri = cluster->uri();
    if (mvl_open(&h, MVL_P_TCP) != MVL_SUCCESS || mvl_connect(h, uri.c_str()) != MVL_SUCCESS) {
        state.SkipWithError("connect failed");
        mvl_close(h);
        return;
    }
    bool failed = false;
    std::array<double, 2> wall{}, cpu{};
    std::uint64_t bytes = 0;
    constexpr int rounds = 6;
    for (auto _ : state) {
        for (const mvl_exp_batch_push_table& t : tables)
            failed |= mvl_exp_batch_push(h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &t, nullptr, 1) != MVL_SUCCESS;
        for (int round = 0; round < rounds; ++round)
            for (std::size_t k = 0; k < 2; ++k) {
                const std::size_t s = round % 2 == 0 ? k : 1 - k;
                for (std::size_t n = 0; n < nodes; ++n) cluster->node(n).log().clear();
                const double cpu_before =
                    bench::cpu_clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - cluster->io_cpu_seconds();
                const auto start = clock_type::now();
                failed |= mvl_exp_batch_push(h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &tables[s], nullptr, 1) !=
                          MVL_SUCCESS;
                wall[s] += std::chrono::duration<double>(clock_type::now() - start).count();
                cpu[s] += bench::cpu_clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - cluster->io_cpu_seconds() -
                          cpu_before;
                if (s == 0) {
                    bytes = 0;
                    for (const auto& frames : bench::frames_of(*cluster))
                        for (const bench::frame_exchange& e : frames) bytes += e.request_bytes;
                }
            }
    }
    mvl_close(h);
    if (failed) state.SkipWithError("a push failed");
    const double mb = static_cast<double>(bytes) / 1e6;
    state.counters["MB"] = mb;
    state.counters["wall_ms"] = wall[0] / rounds * 1e3;
    state.counters["client_cpu_ms"] = cpu[0] / rounds * 1e3;
    state.counters["client_ms_MB"] = cpu[0] / rounds * 1e3 / mb;
    state.counters["coded_wall_ms"] = wall[1] / rounds * 1e3;
    state.counters["coded_client_cpu_ms"] = cpu[1] / rounds * 1e3;
    state.counters["coded_client_ms_MB"] = cpu[1] / rounds * 1e3 / mb;
    state.counters["symbol_cpu_ms"] = (cpu[0] - cpu[1]) / rounds * 1e3;
    state.counters["cpu_x_coded"] = cpu[0] / cpu[1];
}
BENCHMARK(BM_SymbolPush)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ShardEncoding(benchmark::State& state) {
    const pushed_data d(10'000);  // one shard of 10,000 rows
    client::push_plan plan;
    (void)client::plan_shards(&d.table, 1, &d.schema, false, plan);
    client::symbol_code_cursors cursors;
    std::size_t range_position = 0;
    std::vector<std::int64_t> offsets;
    client::shard_row_offsets(client::timestamps_of(d.table, 0), plan.shards.at(0).start_ms, offsets);
    const client::shard_message_source shard{&d.table, &d.schema, &plan.tables[0], offsets, 0, {}};
    const client::built_shard_message built_message = client::make_shard_push_message(
        shard, plan.shards.at(0), client::batch_push_mode::fast, cursors, plan.ranges, range_position);
    const client::shard_push_message& message = built_message.message;
    const std::size_t size = client::encode_shard_push(message).buffer->size();
    std::vector<std::uint8_t> source(size, 1), target(size);
    const int reference_rounds = 200;
    const auto start = clock_type::now();
    for (int i = 0; i < reference_rounds; ++i) {
        std::memcpy(target.data(), source.data(), size);
        benchmark::ClobberMemory();
    }
    const double memcpy_s =
        std::chrono::duration<double>(clock_type::now() - start).count() / reference_rounds;
    double seconds = 0;
    std::size_t rounds = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        auto built = client::encode_shard_push(message);
        benchmark::DoNotOptimize(built.bytes.data());
        seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
        ++rounds;
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["x_memcpy"] = seconds / static_cast<double>(rounds) / memcpy_s;
}
BENCHMARK(BM_ShardEncoding);

// Fills a writer of five int64 columns with `rows` rows, setting `per_row` columns in each.
void fill(client::table_writer& w, std::size_t rows, std::size_t per_row) {
    for (std::size_t r = 0; r < rows; ++r) {
        (void)w.start_row({static_cast<std::int64_t>(r / 1000), static_cast<std::int64_t>(r % 1000) * 1000});
        for (std::size_t c = 0; c < per_row; ++c)
            (void)w.set_value((r + c) % 5, static_cast<std::int64_t>(r));
    }
    w.finish();
}

void BM_BlockFilling(benchmark::State& state, std::size_t per_row) {
    constexpr std::size_t rows = 100'000;
    std::vector<client::batch_column_info> columns;
    for (int c = 0; c < 5; ++c)
        columns.push_back({"t", "c" + std::to_string(c), 3'600'000, 2, c, std::nullopt});
    // The reference: every value and its offset pushed back into plain vectors, five columns.
    const auto start = clock_type::now();
    for (int round = 0; round < 5; ++round) {
        std::vector<std::vector<std::int64_t>> offsets(5), values(5);
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < 5; ++c) {
                offsets[c].push_back(static_cast<std::int64_t>(r));
                values[c].push_back(static_cast<std::int64_t>(r));
            }
        benchmark::DoNotOptimize(values.data());
    }
    const double push_back_s = std::chrono::duration<double>(clock_type::now() - start).count() / 5;
    double seconds = 0;
    std::size_t rounds = 0;
    for (auto _ : state) {
        client::table_writer w(columns, UINT64_MAX);
        const auto t0 = clock_type::now();
        fill(w, rows, per_row);
        seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
        ++rounds;
    }
    state.counters["x_push_back"] = seconds / static_cast<double>(rounds) / push_back_s;
}
BENCHMARK_CAPTURE(BM_BlockFilling, dense, 5);
BENCHMARK_CAPTURE(BM_BlockFilling, sparse, 1);

}  // namespace

BENCHMARK_MAIN();
