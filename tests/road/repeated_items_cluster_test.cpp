// Select items written twice and GROUP BY a SYMBOL column over rows without a symbol, on one and on
// three stand-in nodes, with and without a WHERE that keeps every row: items written alike share
// one column and each row comes once (SELECT k, k: one column k, one row per row written), over
// plain columns, arithmetic, aggregations with and without GROUP BY, HAVING, ORDER BY with LIMIT
// and two FROM tables; the NULL group of a SYMBOL key (rows pushed without the column or with NULL) is a
// group with a null text. Every result is compared with what the row model computes from the rows
// written.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/cluster/cluster.h"
#include "tests/road/random_statements.h"
#include "tests/road/random_tables.h"
#include "tests/road/row_model.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::repeated_items_cluster_test {
namespace {

namespace rt = random_tables;
namespace rs = random_statements;
namespace sr = statement_results;

const rt::point base{1'609'459'200, 0};  // 2021-01-01T00:00:00
constexpr std::int64_t ms = 1'000'000;

// Two tables over one minute of 10-second shards (so three nodes each hold some). Some rows are
// written apart (no s, y, b or ts cell at all), others carry NULL texts: both are the NULL group of
// a GROUP BY y. No two rows of a table share a time, and k is never negative.
rt::tables tables_of_test() {
    static const char* const symbols[] = {"AA", "BB", "CC"};
    rt::tables out;
    out.spans.push_back({base, 60'000 * ms});
    for (int n = 0; n < 2; ++n) {
        rt::table t;
        t.name = fmt::format("t{}", n);
        for (int r = 0; r < 40; ++r) {
            rt::row w;
            w.t = rt::plus_ns(base, (r * 1'500 + n * 700) * ms);
            w.k = (r + n) % 3;
            if (r % 7 != 3) w.d = r * 0.25 - 3;
            if (r % 9 != 4) w.i = (r * 5) % 11 - 5 + n;
            w.whole = r % 8 != 5;
            if (w.whole) {
                if (r % 6 != 1) w.s = fmt::format("s{}", r % 4);
                if (r % 5 != 2) w.y = symbols[(r + n) % 3];
                w.b = fmt::format("b{}", r % 2);
                if (r % 4 != 0) w.ts = rt::plus_ns(w.t, 250 * ms);
            }
            t.rows.push_back(std::move(w));
        }
        out.all.push_back(std::move(t));
    }
    return out;
}

using ring = written_ring;

class RepeatedItems : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        written = new rt::tables(tables_of_test());
        one = new ring(1, *written);
        three = new ring(3, *written);
    }
    static void TearDownTestSuite() {
        delete three;
        delete one;
        delete written;
    }

    // The rows the statement must give: over two FROM tables, those of one table that holds the
    // rows of both (their groups and aggregations meet across the tables).
    static std::vector<sr::row> expected(const rs::statement& s) {
        if (s.from.size() == 1) {
            const auto rows = row_model::expected(s, *written);
            EXPECT_TRUE(rows.has_value()) << s.text();
            return rows.value_or(std::vector<sr::row>{});
        }
        rt::tables both;
        both.all.push_back({"both", {}});
        for (const rt::table& t : written->all)
            if (std::find(s.from.begin(), s.from.end(), t.name) != s.from.end())
                both.all[0].rows.insert(both.all[0].rows.end(), t.rows.begin(), t.rows.end());
        std::stable_sort(both.all[0].rows.begin(), both.all[0].rows.end(),
                         [](const rt::row& a, const rt::row& b) { return a.t < b.t; });
        rs::statement merged = s;
        merged.from = {"both"};
        const auto rows = row_model::expected(merged, both);
        EXPECT_TRUE(rows.has_value()) << s.text();
        return rows.value_or(std::vector<sr::row>{});
    }

    // The statement on one node and on three, with and without WHERE k >= 0: one column per
    // distinct item text and the rows computed.
    static void expect_rows(const rs::statement& s) { expect_rows(s, expected(s)); }
    static void expect_rows(const rs::statement& s, std::vector<sr::row> rows) {
        sr::outcome want;
        want.rows = std::move(rows);
        rs::statement every = s;
        every.where.push_back(rs::term_clause({"k", ">=", 0, ""}));
        for (const rs::statement& variant : {s, every})
            for (ring* r : {one, three}) {
                const std::string text = variant.text();
                const sr::outcome got = sr::run(r->h, text);
                // The names are the printed texts ("(d+1)"): the count of distinct items is checked.
                EXPECT_EQ(got.columns.size(), row_model::distinct_items(s).size()) << text;
                const std::string d = sr::difference(want, got, s.ordered(), false);
                EXPECT_EQ(d, "") << text << " on " << r->cluster->size()
                                 << " nodes\n  expected: " << sr::outcome_text(want)
                                 << "\n  got:      " << sr::outcome_text(got);
            }
    }

    static rt::tables* written;
    static ring* one;
    static ring* three;
};

rt::tables* RepeatedItems::written = nullptr;
ring* RepeatedItems::one = nullptr;
ring* RepeatedItems::three = nullptr;

rs::time_range seconds(std::int64_t from, std::int64_t to) {
    return {rt::plus_ns(base, from * 1'000 * ms), rt::plus_ns(base, to * 1'000 * ms)};
}

rs::item plain(const std::string& column) {
    return {column, "", column};
}
rs::item aggregation(const std::string& function, const std::string& column) {
    return {fmt::format("{}({})", function, column), function, column};
}

rs::statement select(std::vector<rs::item> items, std::vector<std::string> from,
                     const rs::time_range& range) {
    rs::statement s;
    s.items = std::move(items);
    s.from = std::move(from);
    s.ranges = {range};
    return s;
}
rs::statement grouped(rs::statement s, std::vector<std::string> columns, std::int64_t every_s = 0) {
    s.group_columns = std::move(columns);
    s.group_seconds = every_s;
    return s;
}
rs::statement over(rs::statement s, std::vector<rs::time_range> ranges) {
    s.ranges = std::move(ranges);
    return s;
}
rs::statement ordered(rs::statement s, std::string order, std::uint64_t limit, std::uint64_t offset) {
    s.order_by = {std::move(order)};
    s.limit = limit;
    s.offset = offset;
    return s;
}

const rs::time_range whole = seconds(0, 61);
const rs::time_range cut = seconds(7, 38);  // cuts the first shard and the fourth

TEST_F(RepeatedItems, ItemsWrittenAlikeShareAColumnAndEachRowComesOnce) {
    const std::vector<rs::statement> statements = {
        select({plain("k"), plain("k")}, {"t0"}, whole),
        select({plain("s"), plain("s")}, {"t0"}, cut),
        select({plain("y"), plain("k"), plain("y")}, {"t1"}, whole),
        select({plain("$timestamp"), plain("k"), plain("k"), plain("d + 1")}, {"t0"}, cut),
        select({plain("d + 1"), plain("d + 1"), plain("i")}, {"t1"}, whole),
        // Aggregations without GROUP BY: one row, the value in both columns.
        select({aggregation("sum", "i"), aggregation("sum", "i")}, {"t0"}, whole),
        select({aggregation("count", "d"), aggregation("sum", "i"), aggregation("count", "d")}, {"t1"}, cut),
        // Beside sum_of_abs_changes or adjacent_count the client folds what a WHERE keeps itself.
        select({aggregation("count", "ts"), aggregation("adjacent_count", "s"), aggregation("count", "ts")},
               {"t0"}, cut),
        select({aggregation("sum", "i"), aggregation("sum", "i"), aggregation("sum_of_abs_changes", "i")},
               {"t1"}, whole),
        grouped(select({plain("$timestamp"), aggregation("count", "d"),
                        aggregation("sum_of_abs_changes", "d"), aggregation("count", "d")},
                       {"t0"}, whole),
                {}, 20),
        // GROUP BY with a repeated key and a repeated aggregation.
        grouped(select({plain("k"), plain("k"), aggregation("count", "d")}, {"t0"}, whole), {"k"}),
        grouped(select({plain("k"), aggregation("sum", "i"), aggregation("sum", "i")}, {"t1"}, cut), {"k"}),
        grouped(
            select({plain("$timestamp"), aggregation("max", "d"), aggregation("max", "d")}, {"t0"}, whole),
            {}, 10),
        grouped(select({plain("$timestamp"), plain("k"), plain("k"), aggregation("count", "d"),
                        aggregation("count", "d")},
                       {"t1"}, whole),
                {"k"}, 20),
        // Aggregations over a computed value, each computed once: per range and per group.
        over(select({aggregation("sum", "i * 2"), aggregation("count", "d"), aggregation("sum", "i * 2")},
                    {"t0"}, whole),
             {seconds(0, 20), seconds(31, 61)}),
        grouped(select({plain("k"), aggregation("sum", "d + 1"), aggregation("sum", "d + 1")}, {"t1"}, whole),
                {"k"}),
        // ORDER BY and LIMIT over repeated items.
        ordered(select({plain("$timestamp"), plain("k"), plain("k")}, {"t0"}, whole), "$timestamp DESC", 5,
                2),
        ordered(select({plain("$timestamp"), plain("i"), plain("i")}, {"t1"}, cut), "$timestamp", 4, 0),
        // Two FROM tables: the rows of both, each once.
        select({plain("k"), plain("k")}, {"t0", "t1"}, cut),
        grouped(select({plain("k"), aggregation("sum", "i"), aggregation("sum", "i")}, {"t0", "t1"}, whole),
                {"k"}),
    };
    for (const rs::statement& s : statements) expect_rows(s);
}

// HAVING over an aggregation selected twice keeps the groups it holds for, each once.
TEST_F(RepeatedItems, HavingOverARepeatedAggregationKeepsEachGroupOnce) {
    rs::statement s =
        grouped(select({plain("k"), aggregation("sum", "i"), aggregation("sum", "i")}, {"t0"}, whole), {"k"});
    const std::vector<sr::row> groups = expected(s);
    std::vector<std::int64_t> sums;
    for (const sr::row& r : groups) sums.push_back(std::stoll(r[1].text));
    ASSERT_FALSE(sums.empty());
    const std::int64_t least = *std::min_element(sums.begin(), sums.end());
    std::vector<sr::row> kept;
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (sums[g] > least) kept.push_back(groups[g]);
    // A condition that keeps every group or none would not show that it was applied.
    ASSERT_FALSE(kept.empty());
    s.having = fmt::format("sum(i) > {}", least);
    expect_rows(s, kept);
}

// Rows without a symbol (written without the column, or with NULL) form the NULL group, whose key
// is a null text, whether the nodes group the rows as written or the client groups those a WHERE
// keeps.
TEST_F(RepeatedItems, GroupByASymbolGivesTheRowsWithoutOneANullGroup) {
    // The rows of both ranges hold a NULL group, which would not show otherwise.
    for (const rs::time_range& r : {whole, cut}) {
        std::size_t without = 0;
        for (const rt::row& w : written->all[0].rows)
            without += w.t >= r.begin && w.t < r.end && !w.y ? 1 : 0;
        ASSERT_GT(without, 0u);
    }
    const std::vector<rs::statement> statements = {
        grouped(select({plain("y")}, {"t0"}, whole), {"y"}),
        grouped(select({plain("y"), aggregation("count", "d"), aggregation("sum", "i")}, {"t0"}, cut), {"y"}),
        grouped(select({plain("$timestamp"), plain("y"), aggregation("count", "k")}, {"t1"}, whole), {"y"},
                30),
        grouped(select({plain("y"), aggregation("sum", "i")}, {"t0", "t1"}, whole), {"y"}),
    };
    for (const rs::statement& s : statements) expect_rows(s);
}

}  // namespace
}  // namespace mvl::road_testing::repeated_items_cluster_test
