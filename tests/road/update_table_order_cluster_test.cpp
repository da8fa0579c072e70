// An UPDATE of several tables works on them in the order the statement writes them: a refused
// assignment is reported for the first table it fails on in that order, whatever the tables'
// names, and changes nothing in any table (a table updated before the failing one is rolled
// back); a statement that passes changes every table. Rows read back on stand-in rings of one and
// three nodes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/road/random_tables.h"
#include "tests/road/read_back_rows.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::update_table_order_cluster_test {
namespace {

namespace rt = random_tables;
namespace results = statement_results;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00

rt::tables written_tables() {
    rt::tables out;
    for (std::size_t n = 0; n < 3; ++n) {
        rt::table t{fmt::format("t{}", n), {}};
        for (std::int64_t i = 0; i < 24; ++i) {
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

TEST(UpdateTableOrder, ARefusedAssignmentNamesTheFirstTableAsWrittenAndChangesNothing) {
    const rt::tables written = written_tables();
    const struct {
        const char* statement;
        const char* where;
        const char* message;
    } cases[] = {
        {"UPDATE t1, t0 SET k = 1, k = 2", "",
         "Column 'k' must not be repeated in UPDATE query.\nCould not update table 't1'."},
        {"UPDATE t1, t0 SET d = 1.5, i = 2, d = 2.5", "",
         "Column 'd' must not be repeated in UPDATE query.\nCould not update table 't1'."},
        {"UPDATE t1, t0 SET i = 2.5", "",
         "Column 'i' of type INT64 can only accept integers.\nCould not update "
         "table 't1'."},
        {"UPDATE t2, t0, t1 SET d = 'x'", "",
         "Column 'd' of type DOUBLE can only accept numbers.\nCould not update table 't2'."},
        {"UPDATE t2, t1 SET zz = 1", "",
         "Table 't2' does not contain column 'zz'.\nCould not update table 't2'."},
        {"UPDATE t1, t2, t0 SET k = 3, zz = 1", "",
         "Table 't1' does not contain column 'zz'.\nCould not update table 't1'."},
        // The first table passes and is updated, the second fails: the first is rolled back.
        {"UPDATE t1, t0 SET e = 4", "",
         "Table 't0' does not contain column 'e'.\nCould not update table 't0'."},
        {"UPDATE t2, t1, t0 SET k = 2, e = 4", " WHERE k > 1",
         "Table 't2' does not contain column 'e'.\nCould not update table 't2'."},
    };
    for (const std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(fmt::format("{} nodes", nodes));
        written_ring ring(nodes, written);
        // Only t1 has the column e.
        const results::outcome added = results::run(ring.h, "ALTER TABLE t1 ADD e INT64");
        ASSERT_EQ(added.status, MVL_SUCCESS) << added.message;
        for (const auto& c : cases) {
            const std::string text = fmt::format("{} IN RANGE(2021-01-01, +1h){}", c.statement, c.where);
            SCOPED_TRACE(text);
            const results::outcome got = results::run(ring.h, text);
            EXPECT_EQ(got.status, MVL_E_INVALID_QUERY);
            EXPECT_EQ(got.message, c.message);
            for (const rt::table& t : written.all)
                EXPECT_EQ(read_back(ring.h, t.name), as_written(t)) << t.name;
        }
    }
}

TEST(UpdateTableOrder, AnUpdateOfTablesOutOfNameOrderChangesEachTablesKeptRows) {
    const rt::tables written = written_tables();
    for (const std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(fmt::format("{} nodes", nodes));
        written_ring ring(nodes, written);
        const results::outcome got =
            results::run(ring.h, "UPDATE t2, t0 SET d = 8 IN RANGE(2021-01-01, +1h) WHERE k > 2");
        ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
        for (const rt::table& t : written.all) {
            rt::table want = t;
            if (t.name != "t1")
                for (rt::row& r : want.rows)
                    if (r.k > 2) r.d = 8;
            EXPECT_EQ(read_back(ring.h, t.name), as_written(want)) << t.name;
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::update_table_order_cluster_test
