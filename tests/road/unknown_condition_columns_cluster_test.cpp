// A DELETE or UPDATE whose WHERE names a column no FROM table has is refused as a SELECT is, with
// the names in its message, and changes nothing: every row the test wrote reads back as written,
// on stand-in rings of one and three nodes. Written with a table, such a column is one that
// table's lookup cannot find, in every statement alike and before any unqualified unknown name.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/road/random_tables.h"
#include "tests/road/read_back_rows.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::unknown_condition_columns_cluster_test {
namespace {

namespace rt = random_tables;
namespace results = statement_results;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00

rt::tables written_tables() {
    rt::tables out;
    for (std::size_t n = 0; n < 2; ++n) {
        rt::table t{fmt::format("t{}", n), {}};
        for (std::int64_t i = 0; i < 30; ++i) {
            rt::row r;
            r.t = {base_s + i, static_cast<std::int64_t>(n) * 100'000'000};
            r.k = (i * 3 + static_cast<std::int64_t>(n)) % 5;
            r.d = static_cast<double>(i % 7) * 0.5;
            r.i = i - 10;
            r.whole = false;
            t.rows.push_back(std::move(r));
        }
        out.all.push_back(std::move(t));
    }
    return out;
}

// The messages of a name no FROM table has, and of a name its table lacks.
std::string unknown_names(const char* names) {
    return fmt::format("Got unknown columns '{}' in the (PRE)WHERE clause.", names);
}
std::string missing_in(const char* column, const char* table) {
    return fmt::format("Cannot find column '{}' in table '{}'.", column, table);
}

TEST(UnknownConditionColumns, DeleteAndUpdateAreRefusedAsSelectIsAndChangeNothing) {
    const rt::tables written = written_tables();
    const struct {
        const char* statement;
        std::string message;
    } cases[] = {
        {"DELETE FROM t0 IN RANGE(2021-01-01, +1h) WHERE zz = 1", unknown_names("zz")},
        {"DELETE FROM t0 IN RANGE(2021-01-01, +1h) WHERE k >= 1 OR vv = 1.5", unknown_names("vv")},
        {"UPDATE t0 SET d = 9 IN RANGE(2021-01-01, +1h) WHERE k >= 1 OR vv = 1.5", unknown_names("vv")},
        {"UPDATE t0 SET k = 7 IN RANGE(2021-01-01, +1h) WHERE NOT (zz > 0) AND aa < 1",
         unknown_names("aa, zz")},
        {"DELETE FROM t0, t1 IN RANGE(2021-01-01, +1h) WHERE d > 1 AND ww = 'x'", unknown_names("ww")},
        {"UPDATE t1 SET i = 0 IN RANGE(2021-01-01, +1h) WHERE i > 0 AND (k = 2 OR qq = 3)",
         unknown_names("qq")},
        {"SELECT k FROM t0 IN RANGE(2021-01-01, +1h) WHERE k >= 1 OR vv = 1.5", unknown_names("vv")},
        // Written with its table, the name fails that table's lookup, which comes before the names
        // no table has, wherever they stand.
        {"SELECT k FROM t0 IN RANGE(2021-01-01, +1h) WHERE t0.zz = 1", missing_in("zz", "t0")},
        {"DELETE FROM t0 IN RANGE(2021-01-01, +1h) WHERE k >= 1 OR t0.zz = -1", missing_in("zz", "t0")},
        {"UPDATE t0 SET d = 9 IN RANGE(2021-01-01, +1h) WHERE NOT (t0.vv > 0)", missing_in("vv", "t0")},
        {"SELECT k FROM t1 IN RANGE(2021-01-01, +1h) WHERE (zz != -1 OR t1.zz = -1)", missing_in("zz", "t1")},
        {"DELETE FROM t1 IN RANGE(2021-01-01, +1h) WHERE (zz != -1 OR t1.zz = -1)", missing_in("zz", "t1")},
        {"UPDATE t1 SET i = 0 IN RANGE(2021-01-01, +1h) WHERE t1.zz = -1 OR zz != -1",
         missing_in("zz", "t1")},
        {"UPDATE t0 SET k = 7 IN RANGE(2021-01-01, +1h) WHERE vv = 1 OR (t0.zz = 2 AND aa = 3)",
         missing_in("zz", "t0")},
        {"SELECT k FROM t0, t1 IN RANGE(2021-01-01, +1h) WHERE aa = 2 AND t1.vv = 1", missing_in("vv", "t1")},
        {"DELETE FROM t0, t1 IN RANGE(2021-01-01, +1h) WHERE t0.k > 1 AND (aa = 2 OR t1.vv = 1)",
         missing_in("vv", "t1")},
    };
    for (const std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(fmt::format("{} nodes", nodes));
        written_ring ring(nodes, written);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.statement);
            const results::outcome got = results::run(ring.h, c.statement);
            EXPECT_EQ(got.status, MVL_E_COLUMN_NOT_FOUND);
            EXPECT_EQ(got.message, c.message);
            for (const rt::table& t : written.all)
                EXPECT_EQ(read_back(ring.h, t.name), as_written(t)) << t.name;
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::unknown_condition_columns_cluster_test
