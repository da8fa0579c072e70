// Without GROUP BY over several ranges, an aggregation whose value shows as null (the geometric
// mean of negative values: the state holds values, the mean has none) is still a row of its
// range, as over that range alone: beside abs_min(i) the quotient stands at abs_min's time, and a
// range without rows keeps its null row at the null time. Over stand-in rings of one and three
// nodes, with and without a WHERE that keeps every row; the cells computed by the test from the
// rows it wrote.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client/api.h"
#include "tests/road/random_tables.h"
#include "tests/road/row_values.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::null_shown_values_cluster_test {
namespace {

namespace rt = random_tables;
namespace results = statement_results;
using row_model::cell_of;
using row_model::count_cell;
using row_model::value;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00

// Three rows in the first range, every i negative; none in the second.
rt::tables written_tables() {
    const std::int64_t seconds[] = {18, 25, 26};
    const std::int64_t i[] = {-21, -10, -24};
    const double d[] = {2.25, -1, -13.25};
    rt::table t{"t0", {}};
    for (std::size_t n = 0; n < 3; ++n) {
        rt::row r;
        r.t = {base_s + seconds[n], 0};
        r.k = 1;
        r.i = i[n];
        r.d = d[n];
        t.rows.push_back(std::move(r));
    }
    rt::tables out;
    out.all.push_back(std::move(t));
    return out;
}

TEST(NullShownValues, AnAggregationWithAValueShownAsNullIsARowOfItsRange) {
    const rt::tables written = written_tables();
    const std::vector<rt::row>& rows = written.all[0].rows;
    const auto abs_min = std::min_element(rows.begin(), rows.end(), [](const rt::row& a, const rt::row& b) {
        return std::abs(*a.i) < std::abs(*b.i);
    });
    std::uint64_t changes = 0;
    for (std::size_t n = 1; n < rows.size(); ++n) changes += *rows[n].d != *rows[n - 1].d ? 1 : 0;
    const results::row null_time_first = {cell_of(value{}), count_cell(changes), cell_of(value{})};
    const results::row null_time_second = {cell_of(value{}), cell_of(value{}), cell_of(value{})};
    const results::row at_abs_min = {cell_of(value{}), cell_of(value{}), cell_of(*abs_min->i)};
    for (const std::size_t nodes : {1u, 3u}) {
        written_ring ring(nodes, written);
        for (const bool abs_min_shown : {false, true})
            for (const char* where : {"", " WHERE k >= 0"}) {
                const std::string text = fmt::format(
                    "SELECT geometric_mean(i) / abs_min(i), adjacent_count(d){} FROM t0 IN "
                    "[RANGE(2021-01-01T00:00:10, +20s), RANGE(2021-01-01T00:03:00, +2s)]{}",
                    abs_min_shown ? ", abs_min(i)" : "", where);
                SCOPED_TRACE(fmt::format("{} nodes: {}", nodes, text));
                const results::outcome got = results::run(ring.h, text);
                ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
                // By time, then range: the null-time rows of both ranges, then abs_min's.
                std::vector<results::row> want = {null_time_first, null_time_second, at_abs_min};
                if (!abs_min_shown)
                    for (results::row& r : want) r.pop_back();
                EXPECT_TRUE(got.rows == want) << results::outcome_text(got);
            }
    }
}

// t0's i 4 and 2; t1's -25 and 25, whose reciprocals cancel: t1's harmonic mean alone has no
// value, yet its two rows count in the mean of both tables' rows.
rt::tables cancelling_tables() {
    rt::tables out;
    for (const auto& [name, values] :
         {std::pair<const char*, std::vector<std::int64_t>>{"t0", {4, 2}}, {"t1", {-25, 25}}}) {
        rt::table t{name, {}};
        for (std::size_t n = 0; n < values.size(); ++n) {
            rt::row r;
            // t0 at 1 s (k 0) and 5 s (k 1); t1 at 2 s and 3 s, both k 0: one group with t0's first.
            const bool first_table = name[1] == '0';
            r.t = {base_s + (first_table ? 1 + 4 * static_cast<std::int64_t>(n)
                                         : 2 + static_cast<std::int64_t>(n)),
                   0};
            r.k = first_table ? static_cast<std::int64_t>(n) : 0;
            r.i = values[n];
            t.rows.push_back(std::move(r));
        }
        out.all.push_back(std::move(t));
    }
    return out;
}

// Over several tables an aggregation merges every table's state, also one whose value alone shows
// as null: ungrouped, by a duration and by a column, on every road.
TEST(NullShownValues, ATablesStateWithoutAValueMergesWithTheOtherTables) {
    const rt::tables written = cancelling_tables();
    const struct {
        const char* group_by;
        std::int64_t (*group_of)(const rt::row& r);
    } cases[] = {
        {"", [](const rt::row&) -> std::int64_t { return 0; }},
        {" GROUP BY 4s", [](const rt::row& r) -> std::int64_t { return (r.t.s - base_s) / 4; }},
        {" GROUP BY k", [](const rt::row& r) -> std::int64_t { return r.k; }},
    };
    for (const std::size_t nodes : {1u, 3u}) {
        written_ring ring(nodes, written);
        for (const auto& c : cases) {
            std::map<std::int64_t, std::pair<double, double>> groups;  // group -> rows, sum of 1/i
            for (const rt::table& t : written.all)
                for (const rt::row& r : t.rows) {
                    auto& [count, reciprocals] = groups[c.group_of(r)];
                    count += 1;
                    reciprocals += 1.0 / static_cast<double>(*r.i);
                }
            for (const char* where : {"", " WHERE k >= 0"}) {
                // Grouped by k, k is selected beside the mean.
                const bool by_k = std::string(c.group_by).ends_with(" k");
                const std::string text =
                    fmt::format("SELECT harmonic_mean(i){} FROM t0, t1 IN RANGE(2021-01-01, +8s){}{}",
                                by_k ? ", k" : "", where, c.group_by);
                SCOPED_TRACE(fmt::format("{} nodes: {}", nodes, text));
                const results::outcome got = results::run(ring.h, text);
                ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
                std::vector<results::row> want;
                for (const auto& [group, sums] : groups) {
                    want.push_back({sums.second == 0 ? cell_of(value{}) : cell_of(sums.first / sums.second)});
                    if (by_k) want.back().push_back(cell_of(group));
                }
                // Groups by a column come in no set order.
                std::vector<results::row> rows = got.rows;
                if (by_k) {
                    std::sort(rows.begin(), rows.end());
                    std::sort(want.begin(), want.end());
                }
                EXPECT_TRUE(rows == want) << results::outcome_text(got);
            }
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::null_shown_values_cluster_test
