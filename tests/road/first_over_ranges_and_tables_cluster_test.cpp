// First and last of a SYMBOL or STRING column over several ranges and several FROM tables, where
// each range holds rows of one table only: every range gives its own table's value, with a WHERE
// that keeps every row as without one (the texts the client resolves keep their rows' ranges). Over stand-in
// rings of one and three nodes; each value read from the rows the test wrote.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/road/random_tables.h"
#include "tests/road/row_values.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::first_over_ranges_and_tables_cluster_test {
namespace {

namespace rt = random_tables;
namespace results = statement_results;
using row_model::cell_of;

rt::row row_at(rt::point t, std::int64_t k, std::optional<double> d, std::optional<std::string> y) {
    rt::row r;
    r.t = t;
    r.k = k;
    r.d = d;
    if (y) r.s = "s-" + *y;
    r.y = std::move(y);
    return r;
}

// t1 holds one row before 1970, t0 two after 2262, the later one without a symbol.
rt::tables written_tables() {
    rt::tables out;
    out.all.push_back({"t0",
                       {row_at({10'413'792'214, 91'000'007}, 1, 2.5, "DD"),
                        row_at({10'413'792'215, 65'000'014}, 2, {}, {})}});
    out.all.push_back({"t1", {row_at({-120, 835'000'021}, 4, -3.5, "BB")}});
    return out;
}

std::vector<std::string> sorted_rows(const std::vector<results::row>& rows) {
    std::vector<std::string> out;
    for (const results::row& r : rows) out.push_back(results::row_text(r));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(FirstOverRangesAndTables, EachRangeGivesItsOwnTablesValue) {
    const rt::tables written = written_tables();
    const std::string ranges =
        "IN [RANGE(1969-12-31T23:57:59, 1969-12-31T23:58:01), RANGE(2300-01-01T00:03:33, "
        "2300-01-01T00:03:36)]";
    const std::vector<results::row> symbols = {{cell_of(std::string("BB"))}, {cell_of(std::string("DD"))}};
    const std::vector<results::row> doubles = {{cell_of(-3.5)}, {cell_of(2.5)}};
    const std::vector<results::row> strings = {{cell_of(std::string("s-BB"))},
                                               {cell_of(std::string("s-DD"))}};
    struct statement_case {
        const char* item;
        const char* where;
        const std::vector<results::row>& want;
    };
    const std::vector<statement_case> cases = {
        {"first(y)", "", symbols},
        {"first(y)", " WHERE k >= 0", symbols},
        {"last(y)", " WHERE k >= 0", symbols},
        {"first(y)", " WHERE t0.k >= 0 AND t1.k >= 0", symbols},
        {"first(d)", " WHERE k >= 0", doubles},
        {"max(d)", " WHERE k >= 0", doubles},
        {"first(s)", " WHERE k >= 0", strings},
        {"last(s)", " WHERE k >= 0", strings},
        {"last(s)", "", strings},
    };
    for (const std::size_t nodes : {1u, 3u}) {
        written_ring ring(nodes, written);
        for (const statement_case& c : cases) {
            const std::string text = fmt::format("SELECT {} FROM t1, t0 {}{}", c.item, ranges, c.where);
            SCOPED_TRACE(fmt::format("{} nodes: {}", nodes, text));
            const results::outcome got = results::run(ring.h, text);
            ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
            EXPECT_EQ(sorted_rows(got.rows), sorted_rows(c.want)) << results::outcome_text(got);
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::first_over_ranges_and_tables_cluster_test
