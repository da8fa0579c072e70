// PIVOT ON a column whose values order otherwise as numbers than as texts (-1, 2, 10): the columns
// go by value as numbers, a value's columns in name order, each row written a row of its value's
// columns; on one node and three, against the rows the row model computes from the rows written,
// and the column names against the values' texts.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/road/random_statements.h"
#include "tests/road/random_tables.h"
#include "tests/road/row_model.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::pivot_values_cluster_test {
namespace {

namespace rt = random_tables;
namespace rs = random_statements;
namespace sr = statement_results;

constexpr rt::point begin{1'609'459'200, 0};  // 2021-01-01T00:00

// Rows 3 s apart, a shard of 10 s holding three or four of them, so that three nodes hold some each;
// the k of each in turn, two of them at one time.
rt::tables written(const std::vector<std::int64_t>& ks) {
    rt::tables out;
    out.spans.push_back({begin, 240 * rt::ns_per_s});
    rt::table t{"t0", {}};
    for (std::size_t n = 0; n < ks.size(); ++n) {
        rt::row r;
        r.t = rt::plus_ns(begin, static_cast<std::int64_t>(n == 1 ? 0 : n) * 3 * rt::ns_per_s);
        r.k = ks[n];
        r.d = static_cast<double>(n) + 0.25;
        r.i = static_cast<std::int64_t>(n) * 10 - 7;
        r.s = fmt::format("s{}", n);
        t.rows.push_back(r);
    }
    out.all.push_back(std::move(t));
    return out;
}

struct pivot_case {
    const char* name;
    std::vector<std::int64_t> ks;
    std::vector<std::string> columns;  // selected after k
    std::vector<rs::condition> where;
};

TEST(PivotValues, ColumnsGoByValueAsNumbers) {
    const std::vector<pivot_case> cases = {
        {"values of one digit and two, and negative", {10, 2, -1, 10, 2, 10, -1}, {"s", "d", "i"}, {}},
        {"$timestamp stays first", {2, 10, 10, -1, 2}, {"i", "$timestamp", "d"}, {}},
        {"a column selected twice is one per value", {-1, 10, 2}, {"d", "i", "d"}, {}},
        {"one value left by the WHERE", {10, 2, 10, 2}, {"d", "s"}, {{"k", "=", 10, ""}}},
    };
    for (const pivot_case& c : cases) {
        SCOPED_TRACE(c.name);
        const rt::tables rows = written(c.ks);
        rs::statement s;
        s.items.push_back({"k", "", "k"});
        for (const std::string& column : c.columns) s.items.push_back({column, "", column});
        s.from = {"t0"};
        s.ranges = {{begin, rt::plus_ns(begin, 60 * rt::ns_per_s)}};
        for (const rs::condition& w : c.where) s.where.push_back(rs::term_clause(w));
        s.pivot = "k";
        const auto model = row_model::expected(s, rows);
        ASSERT_TRUE(model.has_value());
        // The names: $timestamp, then "value.column" by value as a number, columns by name.
        std::set<std::int64_t> values;
        std::size_t kept_rows = 0;
        for (const rt::row& r : rows.all[0].rows) {
            bool kept = true;
            for (const rs::condition& w : c.where) kept = kept && row_model::meets(r, w);
            if (kept) values.insert(r.k), ++kept_rows;
        }
        std::set<std::string> value_columns(c.columns.begin(), c.columns.end());
        std::vector<std::string> names;
        if (value_columns.erase("$timestamp") != 0) names.push_back("$timestamp");
        for (const std::int64_t v : values)
            for (const std::string& column : value_columns) names.push_back(fmt::format("{}.{}", v, column));
        // A row per row kept, of a cell per name.
        ASSERT_EQ(model->size(), kept_rows);
        for (const sr::row& r : *model) ASSERT_EQ(r.size(), names.size());
        for (const std::size_t nodes : {1, 3}) {
            SCOPED_TRACE(fmt::format("{} nodes: {}", nodes, s.text()));
            written_ring ring(nodes, rows);
            const sr::outcome got = sr::run(ring.h, s.text());
            ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
            EXPECT_EQ(got.columns, names);
            sr::outcome want;
            want.rows = *model;
            EXPECT_EQ(sr::difference(want, got, false, false), "");
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::pivot_values_cluster_test
