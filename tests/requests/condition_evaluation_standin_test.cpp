// Condition evaluation answered by the stand-in nodes themselves, without canned bitmaps: each
// node evaluates the condition over the rows it keeps and the client's request gathers the
// bitmaps per time range.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "client/requests/expression_evaluation.h"
#include "query/tree/tree_testing.h"
#include "tests/cluster/column_rows.h"
#include "tests/requests/connected_cluster_testing.h"

namespace condition_evaluation_standin_test {

namespace q = mvl::query;
using condition = q::v0::conditional_expression;
using mvl::testing::shard_values;
using q::testing::cbin;
using q::testing::cid;
using q::testing::cun;

constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
const double nan = std::numeric_limits<double>::quiet_NaN();

const mvl::client::range_table table{"t", 1000};
const mvl::client::expression_column column{0, 0, std::nullopt};
const mvl::time::interval everything{{0, 0}, {10, 0}};
const mvl::time::interval middle{{1, 2}, {1, 5}};  // offsets 2 to 4 of the shard starting at 1 s

mvl::testing::shard_column named(std::string name, std::int64_t index, shard_values values) {
    mvl::testing::shard_column c;
    c.name = std::move(name);
    c.index = index;
    c.values = std::move(values);
    return c;
}

void keep(mvl::testing::connected_cluster& c, std::size_t node, const std::string& bucket,
          std::vector<std::int64_t> offsets, std::vector<mvl::testing::shard_column> columns) {
    mvl::testing::shard_write w;
    w.message_id = 144;
    w.table = std::string("t\0", 2);
    w.bucket = mvl::testing::bucket_prefix_of("t") + bucket;
    w.shard_size_ms = 1000;
    w.shard_start_ms = 1000;
    w.offsets = std::move(offsets);
    w.columns = std::move(columns);
    c.nodes->node(node).shards().keep(std::move(w));
}

// Node 0, bucket b0: a write of i, d, s, m (rows 0 to 2), then one of i alone (rows 3, 4), so
// that d, s and m are null there. Node 1, bucket b1: i alone.
void seed(mvl::testing::connected_cluster& c) {
    keep(c, 0, "b0", {1, 2, 3},
         {named("i", 1, std::vector<std::int64_t>{0, int64_min, 5}),
          named("d", 2, std::vector<double>{1.5, nan, 0.0}),
          named("s", 3, std::vector<std::string>{"", "x", "y"}),
          named("m", 4, std::vector<double>{0.0, 2.0, 0.0})});
    keep(c, 0, "b0", {4, 5}, {named("i", 1, std::vector<std::int64_t>{7, 0})});
    keep(c, 1, "b1", {1}, {named("i", 1, std::vector<std::int64_t>{3})});
}

// Per kept range: "bucket/rows/words" of each bitmap, buckets named by their last part.
std::vector<std::string> kept(const mvl::client::evaluation_result& out) {
    std::vector<std::string> lines;
    const std::size_t prefix = mvl::testing::bucket_prefix_of("t").size();
    for (const auto& range : out.selection)
        for (const auto& b : range.bitmaps) {
            const std::string_view bucket(reinterpret_cast<const char*>(b.shard.data()) + prefix,
                                          b.shard.size() - prefix);
            std::string line = fmt::format("{}:{}/{}", range.range.begin.nanoseconds, bucket, b.rows);
            for (std::uint64_t w : b.words) line += fmt::format("/{}", w);
            lines.push_back(line);
        }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(StandinConditionEvaluation, NodesEvaluateTheConditionOverTheirRows) {
    mvl::testing::connected_cluster c(3);
    seed(c);
    const std::vector<mvl::time::interval> ranges = {everything, middle};
    struct row {
        const char* where;
        condition tree;
        std::vector<std::string> bitmaps;
    };
    const row rows[] = {
        {"i", cid("i"), {"0:b0/5/12", "0:b1/1/1", "2:b0/5/12"}},
        {"NOT d", cun<q::not_>(cid("d")), {"0:b0/5/30", "2:b0/5/14"}},
        {"s AND i", cbin<q::and_>(cid("s"), cid("i")), {"0:b0/5/4", "2:b0/5/4"}},
        {"i OR NOT m",
         cbin<q::or_>(cid("i"), cun<q::not_>(cid("m"))),
         {"0:b0/5/29", "0:b1/1/1", "2:b0/5/12"}},
        {"NOT u", cun<q::not_>(cid("u")), {}},
        // 0, MIN, 0 are below 3.5 in b0 (the int64 null compares as its value), 3 in b1.
        {"i < 3.5", cbin<q::less>(cid("i"), condition(3.5)), {"0:b0/5/19", "0:b1/1/1", "2:b0/5/2"}},
        {"true", condition(true), {"0:b0/5/31", "0:b1/1/1", "2:b0/5/14"}},
        // 17.5 and 24.5 in b0, 10.5 in b1; MIN times 3.5 is a large negative double.
        {"i * 3.5 > 10",
         cbin<q::greater>(cbin<q::times>(cid("i"), condition(3.5)), condition(std::int64_t{10})),
         {"0:b0/5/12", "0:b1/1/1", "2:b0/5/12"}},
    };
    for (const row& r : rows) {
        mvl::client::evaluation_result out;
        ASSERT_EQ(mvl::client::send_ts_evaluate_expression(c.handle(), {}, table, column, ranges, r.tree, {},
                                                           {}, 0, r.where, out),
                  MVL_SUCCESS)
            << r.where;
        EXPECT_EQ(kept(out), r.bitmaps) << r.where;
    }
}

TEST(StandinConditionEvaluation, SymbolCodesBecomeNamesWhenTheRequestCarriesThem) {
    mvl::testing::connected_cluster c(1);
    keep(c, 0, "b0", {1, 2, 3}, {named("sym", 6, std::vector<std::int64_t>{7, 3, 7})});
    const std::vector<mvl::time::interval> ranges = {everything};
    const mvl::client::evaluation_options symbol_column{0, {5, 6, "symbols"}, {}};
    mvl::client::evaluation_result out;
    // Codes alone: every code is non-zero, so every row holds.
    ASSERT_EQ(mvl::client::send_ts_evaluate_expression(c.handle(), {}, table, column, ranges, cid("sym"),
                                                       symbol_column, {}, 0, "sym", out),
              MVL_SUCCESS);
    EXPECT_EQ(kept(out), (std::vector<std::string>{"0:b0/3/7"}));
    // As names, code 3's empty name is false.
    out = {};
    ASSERT_EQ(mvl::client::send_ts_evaluate_expression(c.handle(), {}, table, column, ranges, cid("sym"),
                                                       symbol_column, {{3, ""}, {7, "y"}}, 0, "sym", out),
              MVL_SUCCESS);
    EXPECT_EQ(kept(out), (std::vector<std::string>{"0:b0/3/5"}));
    // A code the names lack cannot be evaluated.
    out = {};
    EXPECT_NE(mvl::client::send_ts_evaluate_expression(c.handle(), {}, table, column, ranges, cid("sym"),
                                                       symbol_column, {{7, "y"}}, 0, "sym", out),
              MVL_SUCCESS);
}

}  // namespace condition_evaluation_standin_test
