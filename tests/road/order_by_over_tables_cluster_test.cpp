// ORDER BY over one FROM table and over two, on stand-in rings of one and three nodes: a null key
// stands before every value ascending and after them descending, whichever table a row comes
// from, and an unqualified key sorts by the first selected item of its column, written with a
// table or not. The test sorts the rows it wrote itself; $timestamp breaks the ties, and no two
// rows share a time.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/road/random_tables.h"
#include "tests/road/row_values.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::order_by_over_tables_cluster_test {
namespace {

namespace rt = random_tables;
namespace results = statement_results;

// Rows across the epoch in 10-second shards; t1's half a second after t0's. The first and the last
// row of each table hold a null i, and so do a few between; several values repeat.
rt::tables written_tables() {
    rt::tables out;
    for (std::int64_t n = 0; n < 2; ++n) {
        rt::table t{fmt::format("t{}", n), {}};
        constexpr std::int64_t rows = 24;
        for (std::int64_t r = 0; r < rows; ++r) {
            rt::row row;
            row.t = rt::plus_ns({-12, 0}, r * rt::ns_per_s + n * 500'000'000);
            row.k = r % 5;
            row.d = static_cast<double>(r) * 0.25;
            if (r != 0 && r != rows - 1 && r % 7 != 3) row.i = (r * 5 + n * 3) % 9 - 4;
            row.whole = false;
            t.rows.push_back(std::move(row));
        }
        out.all.push_back(std::move(t));
    }
    return out;
}

constexpr const char* range = " IN RANGE(1969-12-31T23:59:40, 1970-01-01T00:00:20)";

// A selected item: i of the named table, i of every table ("" ), or $timestamp.
struct item {
    std::string table;
    bool timestamp = false;
};

// i of the row's table, or null where the item names another table.
std::optional<std::int64_t> i_of(const item& it, const std::string& table, const rt::row& r) {
    return it.table.empty() || it.table == table ? r.i : std::nullopt;
}

struct order_case {
    std::string select;  // the items and FROM, before the range
    std::vector<item> items;
    std::vector<std::string> tables;  // the rows' tables
    std::string order;                // the ORDER BY clause
    std::size_t key;                  // the item the first key sorts by
    bool descending;
};

// The rows the case must give: those of its tables sorted by the key item's i (a null first, or
// last where descending), then by time.
std::vector<results::row> expected_rows(const order_case& c, const rt::tables& written) {
    struct source {
        const std::string* table;
        const rt::row* row;
    };
    std::vector<source> rows;
    for (const rt::table& t : written.all)
        if (std::find(c.tables.begin(), c.tables.end(), t.name) != c.tables.end())
            for (const rt::row& r : t.rows) rows.push_back({&t.name, &r});
    std::sort(rows.begin(), rows.end(), [&](const source& a, const source& b) {
        const std::optional<std::int64_t> x = i_of(c.items[c.key], *a.table, *a.row);
        const std::optional<std::int64_t> y = i_of(c.items[c.key], *b.table, *b.row);
        // std::optional orders an empty one before every value.
        if (x != y) return c.descending ? y < x : x < y;
        return a.row->t < b.row->t;
    });
    std::vector<results::row> out;
    for (const source& s : rows) {
        results::row cells;
        for (const item& it : c.items) {
            const std::optional<std::int64_t> i = i_of(it, *s.table, *s.row);
            cells.push_back(it.timestamp ? row_model::cell_of(s.row->t)
                                         : row_model::cell_of(i ? row_model::value(*i) : row_model::value()));
        }
        out.push_back(std::move(cells));
    }
    return out;
}

TEST(OrderByOverTables, NullKeysStandAtTheEdgesAndKeysSortByTheFirstItemOfTheirColumn) {
    const rt::tables written = written_tables();
    const item ts{"", true}, i{""}, t0_i{"t0"}, t1_i{"t1"};
    const std::vector<std::string> one{"t0"}, both{"t0", "t1"};
    const order_case cases[] = {
        {"SELECT $timestamp, i FROM t0", {ts, i}, one, "i, $timestamp", 1, false},
        {"SELECT $timestamp, i FROM t0", {ts, i}, one, "i DESC, $timestamp", 1, true},
        {"SELECT $timestamp, i FROM t0, t1", {ts, i}, both, "i, $timestamp", 1, false},
        {"SELECT $timestamp, i FROM t0, t1", {ts, i}, both, "i DESC, $timestamp", 1, true},
        // Written with a table or not, the first item of the column decides.
        {"SELECT $timestamp, t0.i, i FROM t0, t1", {ts, t0_i, i}, both, "i, $timestamp", 1, false},
        {"SELECT $timestamp, t1.i, i FROM t0, t1", {ts, t1_i, i}, both, "i DESC, $timestamp", 1, true},
        {"SELECT $timestamp, i, t1.i FROM t0, t1", {ts, i, t1_i}, both, "i, $timestamp", 1, false},
        {"SELECT $timestamp, i, t0.i FROM t0, t1", {ts, i, t0_i}, both, "t0.i DESC, $timestamp", 2, true},
        {"SELECT $timestamp, i, t1.i FROM t0, t1", {ts, i, t1_i}, both, "t1.i, $timestamp", 2, false},
    };
    for (const std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(fmt::format("{} nodes", nodes));
        written_ring ring(nodes, written);
        for (const order_case& c : cases) {
            const std::string statement = c.select + range + " ORDER BY " + c.order;
            SCOPED_TRACE(statement);
            const results::outcome got = results::run(ring.h, statement);
            ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
            results::outcome want;
            want.rows = expected_rows(c, written);
            EXPECT_EQ(results::difference(want, got, true, false), "");
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::order_by_over_tables_cluster_test
