// An aggregation read unqualified over several FROM tables stands for all of them: "$table" names
// its rows "$multitables" in every group, also in one that a single table's rows fed, whatever
// the road (the nodes' aggregations, or the per-shard rows a WHERE keeping every row sends), over
// one range or several, ungrouped or grouped by a duration or a column. Over stand-in rings of one
// and three nodes; each sum computed by the test from the rows it wrote. An item mixing a table's
// aggregation with the merged one stands with that table's rows, on every road.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/road/random_tables.h"
#include "tests/road/row_values.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::merged_table_name_cluster_test {
namespace {

namespace rt = random_tables;
namespace results = statement_results;
using row_model::cell_of;
using row_model::value;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00

// t0 a row a second for six seconds, t1 only in the first two: the later buckets and the second
// range are t0's rows alone.
rt::tables written_tables() {
    rt::tables out;
    for (const auto& [name, seconds] : {std::pair{"t0", 6}, std::pair{"t1", 2}}) {
        rt::table t{name, {}};
        for (std::int64_t n = 0; n < seconds; ++n) {
            rt::row r;
            r.t = {base_s + n, 0};
            r.k = n % 2;
            r.i = (name[1] == '0' ? 10 : 100) + n;
            r.d = 0.5;
            r.s = "s";
            t.rows.push_back(std::move(r));
        }
        out.all.push_back(std::move(t));
    }
    return out;
}

struct group_case {
    const char* range;
    std::int64_t first_second;                   // the first second the ranges read
    const char* group_by;                        // empty: none; k is selected last when grouped by
    std::int64_t (*group_of)(const rt::row& r);  // the row's group, in result order
};

TEST(MergedTableName, AnUnqualifiedAggregationOverSeveralTablesIsMultitablesInEveryGroup) {
    const rt::tables written = written_tables();
    const auto all = +[](const rt::row&) -> std::int64_t { return 0; };
    const auto by_2s = +[](const rt::row& r) -> std::int64_t { return (r.t.s - base_s) / 2; };
    const auto by_range = +[](const rt::row& r) -> std::int64_t { return r.t.s - base_s >= 2 ? 1 : 0; };
    const auto by_k = +[](const rt::row& r) -> std::int64_t { return r.k; };
    const std::vector<group_case> cases = {
        {" IN RANGE(2021-01-01T00:00:02, +1d)", 2, "", all},
        {" IN RANGE(2021-01-01, +1d)", 0, " GROUP BY 2s", by_2s},
        {" IN RANGE(2021-01-01T00:00:02, +1d)", 2, " GROUP BY 2s", by_2s},
        {" IN [RANGE(2021-01-01, +2s), RANGE(2021-01-01T00:00:02, +1d)]", 0, "", by_range},
        {" IN RANGE(2021-01-01, +1d)", 0, " GROUP BY k", by_k},
        {" IN RANGE(2021-01-01T00:00:02, +1d)", 2, " GROUP BY k", by_k},
    };
    for (const std::size_t nodes : {1u, 3u}) {
        written_ring ring(nodes, written);
        for (const group_case& c : cases) {
            std::map<std::int64_t, std::int64_t> sums;  // group -> sum of i
            for (const rt::table& t : written.all)
                for (const rt::row& r : t.rows)
                    if (r.t.s >= base_s + c.first_second) sums[c.group_of(r)] += *r.i;
            for (const char* where : {"", " WHERE k >= 0"}) {
                const std::string text = fmt::format("SELECT $table, sum(i){} FROM t0, t1{}{}{}",
                                                     std::string(c.group_by).ends_with(" k") ? ", k" : "",
                                                     c.range, where, c.group_by);
                SCOPED_TRACE(fmt::format("{} nodes: {}", nodes, text));
                const results::outcome got = results::run(ring.h, text);
                ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
                ASSERT_EQ(got.rows.size(), sums.size()) << results::outcome_text(got);
                std::size_t n = 0;
                for (const auto& [group, sum] : sums) {
                    EXPECT_TRUE(got.rows[n][0] == cell_of(std::string("$multitables")))
                        << results::outcome_text(got);
                    EXPECT_TRUE(got.rows[n][1] == cell_of(sum)) << results::outcome_text(got);
                    ++n;
                }
            }
        }
    }
}

// Grouped by a duration, sum(t1.i) - sum(i) is t1's in every bucket, a null where t1 has no row,
// whether the nodes send each table's column or the client folds the rows (kept apart from the
// merged sum(i) it is still t1's).
TEST(MergedTableName, AnItemMixingATablesAggregationWithTheMergedOneIsThatTables) {
    const rt::tables written = written_tables();
    std::map<std::int64_t, std::int64_t> all, of_t1;  // bucket of 2 s -> sum of i
    for (const rt::table& t : written.all)
        for (const rt::row& r : t.rows) {
            all[(r.t.s - base_s) / 2] += *r.i;
            if (t.name == "t1") of_t1[(r.t.s - base_s) / 2] += *r.i;
        }
    for (const std::size_t nodes : {1u, 3u}) {
        written_ring ring(nodes, written);
        for (const char* where : {"", " WHERE k >= 0"}) {
            const std::string text = fmt::format(
                "SELECT $table, sum(t1.i) - sum(i) FROM t0, t1 IN RANGE(2021-01-01, +1d){} GROUP BY 2s",
                where);
            SCOPED_TRACE(fmt::format("{} nodes: {}", nodes, text));
            const results::outcome got = results::run(ring.h, text);
            ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
            ASSERT_EQ(got.rows.size(), all.size()) << results::outcome_text(got);
            std::size_t n = 0;
            for (const auto& [bucket, sum] : all) {
                EXPECT_TRUE(got.rows[n][0] == cell_of(std::string("t1"))) << results::outcome_text(got);
                const auto t1 = of_t1.find(bucket);
                EXPECT_TRUE(got.rows[n][1] ==
                            (t1 == of_t1.end() ? cell_of(value{}) : cell_of(t1->second - sum)))
                    << results::outcome_text(got);
                ++n;
            }
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::merged_table_name_cluster_test
