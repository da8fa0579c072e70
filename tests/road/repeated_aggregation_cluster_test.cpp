// An aggregation an item reads twice (sum(k) * sum(k)) is one aggregation of the rows: the same
// value whether the nodes aggregate or the client folds the rows (beside an aggregation folded in
// time order), with a WHERE or without. Over stand-in rings of one and three nodes; each value
// computed by the test from the rows it wrote.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/road/random_tables.h"
#include "tests/road/row_values.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::repeated_aggregation_cluster_test {
namespace {

namespace rt = random_tables;
namespace results = statement_results;
using row_model::cell_of;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00

rt::tables written_tables() {
    const std::int64_t k[] = {3, 1, 4, 2};
    const std::int64_t i[] = {5, -6, 2, 7};
    const char* s[] = {"s4", "s5", "s4", "s4"};
    rt::table t{"t0", {}};
    for (std::size_t n = 0; n < 4; ++n) {
        rt::row r;
        r.t = {base_s + static_cast<std::int64_t>(n), 0};
        r.k = k[n];
        r.i = i[n];
        r.d = 0.5;
        r.s = s[n];
        t.rows.push_back(std::move(r));
    }
    rt::tables out;
    out.all.push_back(std::move(t));
    return out;
}

// The sum of k over the rows the WHERE keeps ("s4" alone, or every row).
std::int64_t sum_of_k(const rt::tables& written, bool s4_only) {
    std::int64_t sum = 0;
    for (const rt::row& r : written.all[0].rows)
        if (!s4_only || r.s == "s4") sum += r.k;
    return sum;
}

TEST(RepeatedAggregation, AnItemReadingAnAggregationTwiceFoldsItOnce) {
    const rt::tables written = written_tables();
    struct statement_case {
        const char* items;  // the checked item first
        bool s4_only;
        std::int64_t (*value)(std::int64_t sum);
    };
    const auto square = [](std::int64_t sum) { return sum * sum; };
    const auto twice = [](std::int64_t sum) { return sum + sum; };
    const std::vector<statement_case> cases = {
        {"sum(k) * sum(k)", false, square},
        {"sum(k) * sum(k), spread(i) * sum_of_abs_changes(i)", false, square},
        {"sum(k) * sum(k), spread(i) * sum_of_abs_changes(i)", true, square},
        {"sum(k) + sum(k), sum_of_abs_changes(i)", true, twice},
    };
    for (const std::size_t nodes : {1u, 3u}) {
        written_ring ring(nodes, written);
        for (const statement_case& c : cases) {
            const std::string text = fmt::format("SELECT {} FROM t0 IN RANGE(2021-01-01, +1d){}", c.items,
                                                 c.s4_only ? " WHERE s = 's4'" : "");
            SCOPED_TRACE(fmt::format("{} nodes: {}", nodes, text));
            const results::outcome got = results::run(ring.h, text);
            ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
            ASSERT_EQ(got.rows.size(), 1u) << results::outcome_text(got);
            EXPECT_TRUE(got.rows[0][0] == cell_of(c.value(sum_of_k(written, c.s4_only))))
                << results::outcome_text(got);
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::repeated_aggregation_cluster_test
