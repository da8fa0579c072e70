// An aggregation without GROUP BY over several ranges gives each range's rows as that range alone
// gives them, and an aggregation without a value in a range holds its null in that range's row at
// the null time: a row never holds the values of two ranges. The tables hold ranges where one
// column has values and another none, the other way round in the next range, so that each range
// has a null row of its own (min(ts) of the first beside min(d) of the second must not share one),
// and a range holding the first table's rows only. So it goes for every item: one computed from an
// aggregation (with a number, or with another that has no value where the first picks a row), one
// written with its table, and beside the tables' own rows a point aggregation shares the row of
// its time in each range as over one. Over one table and two FROM tables, both orders of the
// ranges, with and without a WHERE (one keeping every row: the per-shard road), on one and three
// nodes; the test computes the rows from the rows it wrote.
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
    std::optional<double> e = std::nullopt;
};

// The first range (00:00:10 to 00:00:30) holds values of d and none of ts or e, the second
// (00:01:10 to 00:01:30) values of ts and e and none of d; the second table has a row of its own in
// each.
const std::vector<written> rows_written = {
    {"t", 12, 1, 2.5, std::nullopt},
    {"t", 15, 2, -1.5, std::nullopt},
    {"t", 21, 3, 4.0, std::nullopt},
    {"t", 71, 4, std::nullopt, 18'000, 0.5},
    {"t", 74, 5, std::nullopt, 14'400},
    {"t", 80, 6, std::nullopt, 16'000, -2.25},
    {"u", 13, 7, 7.25, std::nullopt},
    {"u", 72, 8, std::nullopt, 19'000, 1.0},
    // Outside the ranges: values of every column that no range may take.
    {"t", 40, 9, -50.0, 1'000, 99.0},
    {"u", 45, 10, 60.0, 2'000, -99.0},
    // The third range (00:01:50 to 00:02:10) holds rows of the first table only, values of d and
    // e at one time and e alone at another.
    {"t", 112, 11, 3.5, 20'000, 1.5},
    {"t", 118, 12, std::nullopt, 21'000, -4.0},
};

struct range {
    std::int64_t from, to;  // seconds after base_s, [from, to)
};
const range first_range{10, 30};
const range second_range{70, 90};
const range third_range{110, 130};

point at(std::int64_t second) {
    return {base_s + second, 0};
}

struct ring : sql_ring {
    explicit ring(std::size_t nodes) : sql_ring(nodes) {
        for (const char* table : {"t", "u"}) {
            sr::outcome made = sr::run(h, fmt::format("CREATE TABLE {} (k INT64, d DOUBLE, ts TIMESTAMP, "
                                                      "e DOUBLE) SHARD_SIZE = 10s",
                                                      table));
            EXPECT_EQ(made.status, MVL_SUCCESS) << made.message;
        }
        for (const written& w : rows_written) {
            const std::string text = fmt::format(
                "INSERT INTO {} ($timestamp, k, d, ts, e) VALUES ({}, {}, {}, {}, {})", w.table,
                random_tables::time_text(at(w.second)), w.k, w.d ? fmt::format("{}", *w.d) : "NULL",
                w.ts_second ? random_tables::time_text(at(*w.ts_second)) : "NULL",
                w.e ? fmt::format("{}", *w.e) : "NULL");
            sr::outcome put = sr::run(h, text);
            EXPECT_EQ(put.status, MVL_SUCCESS) << text << ": " << put.message;
        }
    }
};

// An item: the plain column (no function) or an aggregation of one column, unqualified or written
// with its table, with arithmetic over it or none: with a number, or with another unqualified
// aggregation that picks a row (`other`, over `other_column`). The picking ones stand at the row
// they pick, a sum at the null time; arithmetic with a number keeps the aggregation's time, two
// aggregations stand at the time they share (the null time where they differ).
struct aggregation {
    std::string function;  // empty: the plain column
    std::string column;    // "d", "ts", "e" or "k"
    std::string table = {};
    char op = 0;  // '*', '+' or '-' with `by` or `other`, or none
    std::int64_t by = 0;
    std::string other = {};
    std::string other_column = {};
    std::string text() const {
        const std::string named = table.empty() ? column : table + "." + column;
        if (function.empty()) return named;
        const std::string folded = function + "(" + named + ")";
        if (op == 0) return folded;
        if (!other.empty()) return fmt::format("{} {} {}({})", folded, op, other, other_column);
        return fmt::format("{} {} {}", folded, op, by);
    }
};

row_model::value value_of(const written& w, const std::string& column) {
    if (column == "k") return w.k;
    if (column == "d") return w.d ? row_model::value(*w.d) : row_model::value();
    if (column == "e") return w.e ? row_model::value(*w.e) : row_model::value();
    return w.ts_second ? row_model::value(at(*w.ts_second)) : row_model::value();
}

// The item's arithmetic over a number it folded.
row_model::value computed(const aggregation& a, row_model::value v) {
    const auto apply = [&a](auto x) { return a.op == '*' ? x * static_cast<decltype(x)>(a.by) : x + a.by; };
    if (a.op == 0 || !a.other.empty() || std::holds_alternative<std::monostate>(v)) return v;
    if (const double* d = std::get_if<double>(&v)) return apply(*d);
    return apply(std::get<std::int64_t>(v));
}

// The aggregation's cell over the rows (in time order) and the row it picks: none for a sum and
// for no value (it stands at the null time).
std::pair<sr::cell, const written*> fold(const aggregation& a, const std::vector<const written*>& rows) {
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
    if (!any) return {sr::null_cell(), nullptr};
    if (a.function == "sum") return {row_model::cell_of(computed(a, sum)), nullptr};
    return {row_model::cell_of(computed(a, value_of(*picked, a.column))), picked};
}

// The item's cell and the time it stands at (none: the null time). Two aggregations: their values
// combined at the time they share when both have one, else no value.
std::pair<sr::cell, std::optional<point>> placed(const aggregation& a,
                                                 const std::vector<const written*>& rows) {
    const auto [c, picked] = fold(a, rows);
    const std::optional<point> time = picked ? std::optional<point>(at(picked->second)) : std::nullopt;
    if (a.other.empty()) return {c, time};
    const auto [o, other_picked] = fold({a.other, a.other_column}, rows);
    if (picked == nullptr || other_picked == nullptr) return {sr::null_cell(), std::nullopt};
    const std::optional<sr::cell> out = row_model::arithmetic_cell(c, std::string(1, a.op), o);
    EXPECT_TRUE(out) << a.text();
    return {out.value_or(sr::null_cell()), picked->second == other_picked->second ? time : std::nullopt};
}

// Each range's rows as that range alone gives them, the ranges in their order. A row is a table's
// (its own rows and what stands with them) or the aggregations' merged over every table ("") at a
// time: one written with its table is that table's; beside the tables' own rows an unqualified one
// that picks a row stands in it. Over several ranges an aggregation without a value there holds its
// null in the range's row at the null time; over one it gives no row.
std::vector<sr::row> expected(const std::vector<aggregation>& items, const std::vector<std::string>& from,
                              const std::vector<range>& ranges, bool (*kept)(std::int64_t)) {
    const bool null_held = ranges.size() > 1;
    const bool plain =
        std::any_of(items.begin(), items.end(), [](const aggregation& a) { return a.function.empty(); });
    std::vector<sr::row> out;
    for (const range& r : ranges) {
        std::vector<const written*> within;
        for (const written& w : rows_written)
            if (std::find(from.begin(), from.end(), w.table) != from.end() && w.second >= r.from &&
                w.second < r.to && kept(w.k))
                within.push_back(&w);
        std::sort(within.begin(), within.end(),
                  [](const written* a, const written* b) { return a->second < b->second; });
        std::map<std::pair<std::string, std::optional<point>>, sr::row> by_time;
        const auto row_at = [&](const std::string& table, const std::optional<point>& time) -> sr::row& {
            sr::row& row = by_time[{table, time}];
            if (row.empty()) row.assign(items.size(), sr::null_cell());
            return row;
        };
        if (plain)
            for (const written* w : within) {
                sr::row& row = row_at(w->table, at(w->second));
                for (std::size_t n = 0; n < items.size(); ++n)
                    if (items[n].function.empty()) row[n] = row_model::cell_of(value_of(*w, items[n].column));
            }
        for (std::size_t n = 0; n < items.size(); ++n) {
            const aggregation& a = items[n];
            if (a.function.empty()) continue;
            std::vector<const written*> of = within;
            if (!a.table.empty()) std::erase_if(of, [&a](const written* w) { return w->table != a.table; });
            const auto [c, time] = placed(a, of);
            if (c.type == MVL_QUERY_CELL_NULL && !null_held) continue;
            std::string table = a.table.empty() && from.size() == 1 ? from.front() : a.table;
            if (plain && a.table.empty() && time) table = fold(a, of).second->table;
            row_at(table, time)[n] = c;
        }
        for (auto& [key, row] : by_time) out.push_back(std::move(row));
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

// The statement's rows against the model, on one ring, for every combination of the cases.
struct statement_cases {
    std::vector<std::vector<std::string>> froms;
    std::vector<std::vector<range>> range_sets;
    std::vector<std::vector<aggregation>> item_sets;
};

void expect_model_rows(ring& r, std::size_t nodes, const statement_cases& cases) {
    for (const std::vector<std::string>& from : cases.froms)
        for (const std::vector<range>& ranges : cases.range_sets)
            for (const std::vector<aggregation>& items : cases.item_sets)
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

TEST(RangeNullRows, EachRangeKeepsItsOwnNullRow) {
    statement_cases cases{
        {{"t"}, {"t", "u"}}, {{first_range, second_range}, {second_range, first_range}}, {}};
    for (const char* f : {"min", "max", "first", "last"}) {
        cases.item_sets.push_back({{f, "ts"}, {f, "d"}});
        cases.item_sets.push_back({{f, "d"}, {f, "ts"}, {"sum", "k"}});
    }
    for (const std::size_t nodes : {1u, 3u}) {
        ring r(nodes);
        expect_model_rows(r, nodes, cases);
    }
}

// Arithmetic over an aggregation keeps the aggregation's rows, each range's null row among them:
// min(d) * 2 beside min(ts) gives the rows min(d) gives there.
TEST(RangeNullRows, AnItemComputedFromAnAggregationKeepsEachRangesRows) {
    const statement_cases cases{{{"t"}, {"t", "u"}},
                                {{first_range, second_range}, {second_range, first_range}},
                                {
                                    {{"min", "ts"}, {"min", "d", "", '*', 2}},
                                    {{"min", "d", "", '+', 0}, {"min", "ts"}},
                                    {{"last", "d", "", '*', 1}, {"last", "ts"}},
                                    {{"max", "ts"}, {"max", "d", "", '*', 2}, {"sum", "k", "", '*', 3}},
                                    {{"first", "d", "", '*', 2}, {"first", "ts"}, {"sum", "k", "", '+', 1}},
                                }};
    for (const std::size_t nodes : {1u, 3u}) {
        ring r(nodes);
        expect_model_rows(r, nodes, cases);
    }
}

// Arithmetic over two aggregations has a value in a range only where both have one there: where
// one picks a row and the other has none, the range's null row stands at the null time (as the
// range alone gives no row), never at the time the one picked, nor a value made from a null.
TEST(RangeNullRows, TwoAggregationsWithoutAValueInARangeKeepItsNullRow) {
    const statement_cases cases{{{"t"}, {"t", "u"}},
                                {{third_range},
                                 {first_range},
                                 {first_range, second_range},
                                 {second_range, first_range},
                                 {first_range, second_range, third_range},
                                 {third_range, first_range}},
                                {
                                    {{"sum", "k", "", '*', 1}, {"min", "d", "", '+', 0, "max", "e"}},
                                    {{"max", "e", "", '-', 0, "last", "d"}, {"min", "ts"}},
                                    {{"first", "d", "", '*', 0, "first", "e"}},
                                    {{"last", "e", "", '+', 0, "min", "d"}, {"max", "d"}},
                                }};
    for (const std::size_t nodes : {1u, 3u}) {
        ring r(nodes);
        expect_model_rows(r, nodes, cases);
    }
}

// An aggregation written with its table keeps the row of a range where that table has no value,
// as the same aggregation of that table alone does, beside the merged ones or not.
TEST(RangeNullRows, AnAggregationWrittenWithItsTableKeepsEachRangesRow) {
    const statement_cases written_with_table{
        {{"t", "u"}},
        {{first_range, third_range}, {third_range, second_range, first_range}},
        {
            {{"sum", "k", "u"}},
            {{"min", "d", "u"}},
            {{"sum", "k"}, {"sum", "k", "u"}},
            {{"max", "ts", "u"}, {"max", "d"}},
            {{"last", "d", "u"}, {"sum", "k", "u"}},
        }};
    const statement_cases alone{{{"u"}}, written_with_table.range_sets, {{{"sum", "k"}}, {{"min", "d"}}}};
    for (const std::size_t nodes : {1u, 3u}) {
        ring r(nodes);
        expect_model_rows(r, nodes, written_with_table);
        expect_model_rows(r, nodes, alone);
    }
}

// Beside the tables' own rows an aggregation merged over them that picks a row shares that row,
// in each of several ranges as over one, computed or not; one without a value, or a sum, stands
// apart at the null time.
TEST(RangeNullRows, APointAggregationSharesTheRowOfItsTimeInEachRange) {
    const statement_cases cases{{{"t", "u"}},
                                {{first_range},
                                 {first_range, second_range},
                                 {second_range, first_range},
                                 {first_range, second_range, third_range}},
                                {
                                    {{"", "k"}, {"min", "d"}},
                                    {{"", "k"}, {"max", "ts"}},
                                    {{"first", "d"}, {"", "k"}, {"last", "ts"}},
                                    {{"", "k"}, {"min", "d"}, {"sum", "k"}},
                                    {{"", "k"}, {"min", "d", "", '*', 2}},
                                    {{"max", "ts"}, {"", "k"}, {"sum", "k", "", '+', 1}},
                                }};
    for (const std::size_t nodes : {1u, 3u}) {
        ring r(nodes);
        expect_model_rows(r, nodes, cases);
    }
}

}  // namespace
}  // namespace mvl::road_testing::range_null_rows_cluster_test
