// Two shaping steps of a statement, each beside its reference measured in the same run.
//
// BM_PivotSplit: the PIVOT step over 1M rows of one table whose int64 PIVOT column holds 100
// values, with one int64 value column, beside a tsl::robin_map group-by loop that appends each
// row's value to its value's vector. "ratio" is the PIVOT's time over the reference's; the PIVOT
// also copies times, builds the result columns and sorts them once.
//
// BM_PivotRows: the rows of a PIVOT over 3,000 values, 2 rows each, one value table after the
// other through the row assembler, alone and under ORDER BY of every value column LIMIT 3, beside
// writing the same number of null cells. "ratio" and "ordered_ratio" are their times over the
// reference's; both grow with values x rows, not faster, and the ordered pass costs no more.
//
// BM_TableLookups: SELECT $table, v, lookup('p.' || $table) FROM t0, ..., t99 through mvl_query
// on three stand-in nodes, one row per table, half the entries blobs and half integers, beside the
// same statement without the lookup. The round trips and entry reads are the nodes' own counts
// (frames holding entry reads, and the reads in them) over what the statement without the lookup
// cost; every run's rows are checked, so a broken road stops the program instead of timing it.
#include <benchmark/benchmark.h>
#include <tsl/robin_map.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "best_of.h"
#include "client/api.h"
#include "query/execution/pivot_step.h"
#include "query/runner/query_context.h"
#include "query/shaping/row_assembly.h"
#include "query/shaping/row_ordering.h"
#include "tests/cluster/cluster.h"

namespace {

constexpr std::size_t rows = 1'000'000;
constexpr std::int64_t values = 100;

std::shared_ptr<mvl::query::timestamped_column> column_of(const std::vector<std::int64_t>& v) {
    auto column = std::make_shared<mvl::query::timestamped_column>(mvl::query::rows_from_nodes, 2);
    column->reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        column->append(mvl::timespec{static_cast<std::int64_t>(i), 0}, std::int64_t(v[i]));
    return column;
}

mvl::query::column_request_key key_of(const std::string& column) {
    mvl::query::column_request_key key;
    key.column = mvl::query::table_column_id{mvl::chord::make_id("t", 2), "t", column};
    return key;
}

void BM_PivotSplit(benchmark::State& state) {
    std::vector<std::int64_t> pivot(rows);
    std::vector<std::int64_t> prices(rows);
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t i = 0; i < rows; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        pivot[i] = static_cast<std::int64_t>(x % values) - 50;
        prices[i] = static_cast<std::int64_t>(i);
    }
    const auto pivot_column = column_of(pivot);
    const auto price_column = column_of(prices);

    std::size_t groups = 0;
    const double reference = mvl::bench::best_seconds_of(3, [&] {
        tsl::robin_map<std::int64_t, std::vector<std::int64_t>> by_value;
        for (std::size_t i = 0; i < rows; ++i) by_value[pivot[i]].push_back(prices[i]);
        groups = by_value.size();
        benchmark::DoNotOptimize(by_value);
    });
    double best = 0;
    bool pivoted = true;
    for (auto _ : state) {
        best = 1e9;
        for (int round = 0; round < 3; ++round) {
            mvl::query::query_context context(nullptr);
            context.from.left.tables.insert(mvl::query::identifier("t"));
            context.pivot.column = "k";
            context.pivot.column_type = 2;
            context.pivot.value_columns.push_back(mvl::query::identifier("t", "price"));
            context.environment.columns[key_of("k")] = pivot_column;
            context.environment.columns[key_of("price")] = price_column;
            best = std::min(best, mvl::bench::best_seconds_of(1, [&] {
                                pivoted = pivoted && mvl::query::run_pivot(context) == MVL_SUCCESS;
                            }));
            pivoted = pivoted && context.output_names.size() == groups;
        }
        state.SetIterationTime(best);
    }
    if (!pivoted) state.SkipWithError("the PIVOT did not give one column per value");
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["values"] = static_cast<double>(groups);
    state.counters["ns_per_row"] = best * 1e9 / rows;
    state.counters["reference_ns_per_row"] = reference * 1e9 / rows;
    state.counters["ratio"] = best / reference;
}

constexpr std::uint32_t pivot_values = 3'000;

double assemble_pivot_rows(const std::list<mvl::query::selected_entry>& items,
                           const std::vector<std::shared_ptr<mvl::query::timestamped_column>>& columns,
                           const std::vector<mvl::query::order_by_column>* keys, std::size_t& rows_out) {
    return mvl::bench::best_seconds_of(1, [&] {
        mvl::query::row_assembler assembler(std::vector<std::string>(pivot_values, "p"), nullptr,
                                            pivot_values, &items, nullptr);
        if (keys != nullptr)
            assembler.keep_first_rows(
                std::make_unique<mvl::query::first_rows_keeper>(*keys, std::vector<std::uint32_t>{}, 3));
        for (std::uint32_t t = 0; t < pivot_values; ++t) assembler.add_columns({{columns[t], t, t}});
        rows_out = assembler.rows().size();
    });
}

void BM_PivotRows(benchmark::State& state) {
    std::list<mvl::query::selected_entry> items;
    std::vector<mvl::query::order_by_column> keys;
    std::vector<std::shared_ptr<mvl::query::timestamped_column>> columns;
    for (std::uint32_t t = 0; t < pivot_values; ++t) {
        mvl::query::identifier v("v");
        items.emplace_back("v", mvl::query::expression(v), t, false);
        keys.push_back({t, mvl::query::ast::sort_order::asc});
        columns.push_back(column_of({-static_cast<std::int64_t>(t), static_cast<std::int64_t>(t)}));
    }
    const std::size_t cells = std::size_t{pivot_values} * 2 * pivot_values;
    const double reference = mvl::bench::best_seconds_of(3, [&] {
        std::vector<mvl_query_cell_t> table(cells);
        for (mvl_query_cell_t& c : table) c.type = MVL_QUERY_CELL_NULL;
        benchmark::DoNotOptimize(table.data());
    });
    double plain = 0, ordered = 0;
    std::size_t plain_rows = 0, ordered_rows = 0;
    for (auto _ : state) {
        plain = assemble_pivot_rows(items, columns, nullptr, plain_rows);
        ordered = assemble_pivot_rows(items, columns, &keys, ordered_rows);
        state.SetIterationTime(plain);
    }
    if (plain_rows != 2 * pivot_values || ordered_rows != 3) state.SkipWithError("the PIVOT rows are wrong");
    state.counters["values"] = pivot_values;
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["ratio"] = plain / reference;
    state.counters["ordered_ratio"] = ordered / reference;
}

constexpr std::size_t lookup_tables = 100;
constexpr std::size_t lookup_nodes = 3;
// The carrier message of an entry read: each lookup key is one.
constexpr std::uint16_t entry_read_message = 1;

[[noreturn]] void lookups_failed(const std::string& why) {
    std::fprintf(stderr, "BM_TableLookups: %s\n", why.c_str());
    std::abort();
}

std::string table_name(std::size_t i) {
    return "t" + std::to_string(i);
}

// The text table i's lookup shows: even tables read a blob, odd ones an integer in decimal.
std::string looked_up_text(std::size_t i) {
    return i % 2 == 0 ? "blob of " + table_name(i) : std::to_string(static_cast<std::int64_t>(i) * 1000 - 7);
}

std::string from_every_table(std::string_view items) {
    std::string text = "SELECT ";
    text.append(items).append(" FROM ");
    for (std::size_t i = 0; i < lookup_tables; ++i) text.append(i == 0 ? "" : ", ").append(table_name(i));
    return text.append(" IN RANGE(2020-01-01, +1d)");
}

// What the nodes counted since their logs were last cleared.
struct node_counts {
    std::size_t frames = 0;       // every request frame
    std::size_t read_frames = 0;  // frames holding at least one entry read
    std::size_t reads = 0;        // entry reads in them
};

node_counts counted(mvl::testing::cluster& c) {
    node_counts n;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const mvl::testing::request_log& log = c.node(i).log();
        n.frames += log.round_trips();
        n.read_frames += log.round_trips(entry_read_message);
        for (const auto& e : log.entries(mvl::testing::direction::in))
            n.reads += static_cast<std::size_t>(
                std::count(e.message_ids.begin(), e.message_ids.end(), entry_read_message));
    }
    return n;
}

std::string_view bytes_of(const mvl_query_cell_t& c) {
    if (c.type != MVL_QUERY_CELL_STRING && c.type != MVL_QUERY_CELL_BLOB) return "<not text>";
    return {static_cast<const char*>(c.value.bytes.data), c.value.bytes.length};
}

// One row per table: its name, its one value (the table's number) and, with the lookup, its text.
void check_rows(const mvl_query_result_t* r, bool with_lookup) {
    if (r == nullptr) lookups_failed("no result");
    if (r->message_length != 0)
        lookups_failed("the result says: " + std::string(r->message, r->message_length));
    const std::uint32_t columns = with_lookup ? 3 : 2;
    if (r->column_count != columns || r->row_count != lookup_tables)
        lookups_failed(std::to_string(r->row_count) + " rows of " + std::to_string(r->column_count) +
                       " columns, not one row per table");
    std::vector<bool> seen(lookup_tables);
    for (std::uint32_t row = 0; row < r->row_count; ++row) {
        const mvl_query_cell_t* cells = r->rows[row];
        if (cells[1].type != MVL_QUERY_CELL_INT64 || cells[1].value.int64_value < 0 ||
            cells[1].value.int64_value >= static_cast<std::int64_t>(lookup_tables))
            lookups_failed("row " + std::to_string(row) + " holds no table's value");
        const auto i = static_cast<std::size_t>(cells[1].value.int64_value);
        if (seen[i] || bytes_of(cells[0]) != table_name(i))
            lookups_failed("row " + std::to_string(row) + " is not the one row of " + table_name(i));
        seen[i] = true;
        if (with_lookup && bytes_of(cells[2]) != looked_up_text(i))
            lookups_failed(table_name(i) + " looked up '" + std::string(bytes_of(cells[2])) + "', not '" +
                           looked_up_text(i) + "'");
    }
}

std::string refusal(mvl_error_t status, const mvl_query_result_t* result, const std::string& text) {
    std::string why = "status " + std::to_string(status) + " for " + text.substr(0, 60);
    if (result != nullptr && result->message != nullptr)
        why.append(": ").append(result->message, result->message_length);
    return why;
}

mvl_query_result_t* run_statement(mvl_handle_t h, const std::string& text, double& seconds) {
    mvl_query_result_t* result = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const mvl_error_t status = mvl_query(h, text.c_str(), &result);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != MVL_SUCCESS) lookups_failed(refusal(status, result, text));
    return result;
}

void keep_tables_and_entries(mvl_handle_t h, mvl::testing::cluster& c) {
    for (std::size_t i = 0; i < lookup_tables; ++i) {
        const std::string name = table_name(i);
        for (const std::string& text :
             {"CREATE TABLE " + name + " (v INT64)", "INSERT INTO " + name +
                                                         " ($timestamp, v) VALUES (2020-01-01T01:00:00, " +
                                                         std::to_string(i) + ")"}) {
            double seconds = 0;
            mvl_release(h, run_statement(h, text, seconds));
        }
        mvl::testing::stored_entry e;
        if (i % 2 == 0) {
            const std::string content = looked_up_text(i);
            e.content.assign(content.begin(), content.end());
        } else {
            e.type = mvl::testing::entry_types::integer;
            e.value = static_cast<std::int64_t>(i) * 1000 - 7;
        }
        c.put_entry("p." + name, std::move(e));
    }
}

void clear_logs(mvl::testing::cluster& c) {
    for (std::size_t i = 0; i < c.size(); ++i) c.node(i).log().clear();
}

void BM_TableLookups(benchmark::State& state) {
    const auto cluster = mvl::testing::cluster::start(lookup_nodes);
    mvl_handle_t h = nullptr;
    const std::string uri = cluster->uri();
    if (mvl_open(&h, MVL_P_TCP) != MVL_SUCCESS || mvl_connect(h, uri.c_str()) != MVL_SUCCESS)
        lookups_failed("cannot connect to the stand-in nodes");
    keep_tables_and_entries(h, *cluster);
    const std::string with_lookup = from_every_table("$table, v, lookup('p.' || $table)");
    const std::string without_lookup = from_every_table("$table, v");

    double with_seconds = 0, without_seconds = 0;
    node_counts with_counts, without_counts;
    const auto run_and_count = [&](const std::string& text, bool lookup, double& total, node_counts& counts) {
        clear_logs(*cluster);
        double seconds = 0;
        mvl_query_result_t* result = run_statement(h, text, seconds);
        check_rows(result, lookup);
        mvl_release(h, result);
        const node_counts now = counted(*cluster);
        counts.frames += now.frames;
        counts.read_frames += now.read_frames;
        counts.reads += now.reads;
        total += seconds;
        return seconds;
    };
    for (auto _ : state) {
        run_and_count(without_lookup, false, without_seconds, without_counts);
        state.SetIterationTime(run_and_count(with_lookup, true, with_seconds, with_counts));
    }
    mvl_close(h);
    const double rounds = static_cast<double>(state.iterations());
    const auto per_statement = [&](std::size_t with, std::size_t without) {
        return (static_cast<double>(with) - static_cast<double>(without)) / rounds;
    };
    state.counters["tables"] = static_cast<double>(lookup_tables);
    state.counters["lookup_round_trips"] = per_statement(with_counts.read_frames, without_counts.read_frames);
    state.counters["entries_read"] = per_statement(with_counts.reads, without_counts.reads);
    state.counters["statement_round_trips"] = static_cast<double>(with_counts.frames) / rounds;
    state.counters["statement_ms"] = with_seconds * 1e3 / rounds;
    state.counters["without_lookup_ms"] = without_seconds * 1e3 / rounds;
    state.counters["ratio"] = with_seconds / without_seconds;
}

}  // namespace

BENCHMARK(BM_PivotSplit)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PivotRows)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableLookups)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
