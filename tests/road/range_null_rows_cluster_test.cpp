// An aggregation without GROUP BY over several ranges gives each range's rows as that range alone
// gives them, and an aggregation without a value in a range holds its null in that range's row at
// the null time: a row never holds the values of two ranges. The tables hold ranges where one
// column has values and another none, the other way round in the next range, so that each range
// has a null row of its own (min(ts) of the first beside min(d) of the second must not share one).
// Over one table and two FROM tables, both orders of the ranges, the picking aggregations with
// and without a sum beside them, with and without a WHERE (one keeping every row: the per-shard
// road), on one and three nodes; the test computes the rows from the rows it wrote.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/road/random_tables.h"
#include "tests/road/row_model.h"
#include "tests/road/sql_ring.h"
#include "tests/road/statement_results.h"

namespace mvl::road_testing::range_null_rows_cluster_test {
namespace {

namespace sr = statement_results;
using random_tables::point;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00

struct written {
    const char* table;
    std::int64_t second;  // after base_s
    std::int64_t k;
    std::optional<double> d;
    std::optional<std::int64_t> ts_second;  // after base_s
};

// The first range (00:00:10 to 00:00:30) holds values of d and none of ts, the second (00:01:10
// to 00:01:30) values of ts and none of d; the second table has a row of its own in each.
const std::vector<written> rows_written = {
    {"t", 12, 1, 2.5, std::nullopt},
    {"t", 15, 2, -1.5, std::nullopt},
    {"t", 21, 3, 4.0, std::nullopt},
    {"t", 71, 4, std::nullopt, 18'000},
    {"t", 74, 5, std::nullopt, 14'400},
    {"t", 80, 6, std::nullopt, 16'000},
    {"u", 13, 7, 7.25, std::nullopt},
    {"u", 72, 8, std::nullopt, 19'000},
    // Outside both ranges: values of both columns that no range may take.
    {"t", 40, 9, -50.0, 1'000},
    {"u", 45, 10, 60.0, 2'000},
};

struct range {
    std::int64_t from, to;  // seconds after base_s, [from, to)
};
const range first_range{10, 30};
const range second_range{70, 90};

point at(std::int64_t second) {
    return {base_s + second, 0};
}

struct ring : sql_ring {
    explicit ring(std::size_t nodes) : sql_ring(nodes) {
        for (const char* table : {"t", "u"}) {
            sr::outcome made = sr::run(h, fmt::format("CREATE TABLE {} (k INT64, d DOUBLE, ts TIMESTAMP) "
                                                      "SHARD_SIZE = 10s",
                                                      table));
            EXPECT_EQ(made.status, MVL_SUCCESS) << made.message;
        }
        for (const written& w : rows_written) {
            const std::string text = fmt::format(
                "INSERT INTO {} ($timestamp, k, d, ts) VALUES ({}, {}, {}, {})", w.table,
                random_tables::time_text(at(w.second)), w.k, w.d ? fmt::format("{}", *w.d) : "NULL",
                w.ts_second ? random_tables::time_text(at(*w.ts_second)) : "NULL");
            sr::outcome put = sr::run(h, text);
            EXPECT_EQ(put.status, MVL_SUCCESS) << text << ": " << put.message;
        }
    }
};

// An aggregation of one column: the picking ones stand at the row they pick, a sum at the null time.
struct aggregation {
    std::string function;
    std::string column;  // "d", "ts" or "k"
    std::string text() const { return function + "(" + column + ")"; }
};

row_model::value value_of(const written& w, const std::string& column) {
    if (column == "k") return w.k;
    if (column == "d") return w.d ? row_model::value(*w.d) : row_model::value();
    return w.ts_second ? row_model::value(at(*w.ts_second)) : row_model::value();
}

// The aggregation's cell over the rows (in time order) and the time it stands at: the picked
// row's, or none (the null time) for a sum and for no value.
std::pair<sr::cell, std::optional<point>> fold(const aggregation& a,
                                               const std::vector<const written*>& rows) {
    const written* picked = nullptr;
    std::int64_t sum = 0;
    bool any = false;
    for (const written* w : rows) {
        const row_model::value v = value_of(*w, a.column);
        if (std::holds_alternative<std::monostate>(v)) continue;
        if (a.function == "sum") sum += std::get<std::int64_t>(v);
        const bool better = picked == nullptr || a.function == "last" ||
                            (a.function == "min" && v < value_of(*picked, a.column)) ||
                            (a.function == "max" && value_of(*picked, a.column) < v);
        if (better) picked = w;
        any = true;
    }
    if (!any) return {sr::null_cell(), std::nullopt};
    if (a.function == "sum") return {row_model::cell_of(row_model::value(sum)), std::nullopt};
    return {row_model::cell_of(value_of(*picked, a.column)), at(picked->second)};
}

// Each range's rows as that range alone gives them, an aggregation without a value there null in
// the range's row at the null time; the ranges in their order.
std::vector<sr::row> expected(const std::vector<aggregation>& items, const std::vector<std::string>& from,
                              const std::vector<range>& ranges, bool (*kept)(std::int64_t)) {
    std::vector<sr::row> out;
    for (const range& r : ranges) {
        std::vector<const written*> within;
        for (const written& w : rows_written)
            if (std::find(from.begin(), from.end(), w.table) != from.end() && w.second >= r.from &&
                w.second < r.to && kept(w.k))
                within.push_back(&w);
        std::sort(within.begin(), within.end(),
                  [](const written* a, const written* b) { return a->second < b->second; });
        std::map<std::optional<point>, sr::row> by_time;
        for (std::size_t n = 0; n < items.size(); ++n) {
            const auto [c, time] = fold(items[n], within);
            sr::row& row = by_time[time];
            if (row.empty()) row.assign(items.size(), sr::null_cell());
            row[n] = c;
        }
        for (auto& [time, row] : by_time) out.push_back(std::move(row));
    }
    return out;
}

std::string range_text(const range& r) {
    return fmt::format("RANGE({}, {})", random_tables::time_text(at(r.from)),
                       random_tables::time_text(at(r.to)));
}

struct where_case {
    const char* text;
    bool (*kept)(std::int64_t k);
};
const where_case wheres[] = {
    {"", [](std::int64_t) { return true; }},
    {" WHERE k > -100", [](std::int64_t) { return true; }},
    {" WHERE k != 1 AND k != 5", [](std::int64_t k) { return k != 1 && k != 5; }},
};

TEST(RangeNullRows, EachRangeKeepsItsOwnNullRow) {
    const std::vector<std::vector<std::string>> froms = {{"t"}, {"t", "u"}};
    const std::vector<std::vector<range>> range_orders = {{first_range, second_range},
                                                          {second_range, first_range}};
    std::vector<std::vector<aggregation>> item_sets;
    for (const char* f : {"min", "max", "first", "last"}) {
        item_sets.push_back({{f, "ts"}, {f, "d"}});
        item_sets.push_back({{f, "d"}, {f, "ts"}, {"sum", "k"}});
    }
    for (const std::size_t nodes : {1u, 3u}) {
        ring r(nodes);
        for (const std::vector<std::string>& from : froms)
            for (const std::vector<range>& ranges : range_orders)
                for (const std::vector<aggregation>& items : item_sets)
                    for (const where_case& where : wheres) {
                        std::vector<std::string> item_texts, range_texts;
                        for (const aggregation& a : items) item_texts.push_back(a.text());
                        for (const range& g : ranges) range_texts.push_back(range_text(g));
                        const std::string text =
                            fmt::format("SELECT {} FROM {} IN [{}]{}", fmt::join(item_texts, ", "),
                                        fmt::join(from, ", "), fmt::join(range_texts, ", "), where.text);
                        SCOPED_TRACE(fmt::format("{} nodes: {}", nodes, text));
                        const sr::outcome got = sr::run(r.h, text);
                        ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
                        sr::outcome model;
                        model.rows = expected(items, from, ranges, where.kept);
                        EXPECT_EQ(sr::difference(model, got, false, false), "") << sr::outcome_text(got);
                    }
    }
}

}  // namespace
}  // namespace mvl::road_testing::range_null_rows_cluster_test
