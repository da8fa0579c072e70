// The ASOF path of SELECT over what three stand-in nodes send: a row-dependent PREWHERE leaves
// planning without timelines, so the executor takes them from the received columns and leaves
// the planned join as it was; a constantly false one fetches nothing and gives no table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/execution/column_request_testing.h"
#include "query/execution/select_executor.h"
#include "query/tree/tree_printer.h"
#include "tests/cluster/fetch_conditions.h"
#include "tests/runner/statement_run_testing.h"

namespace mvl::query::asof_join_execution_cluster_test {
namespace {

using column_request_testing::row_seconds;
using column_request_testing::row_values;
using entries::testing::entry_ring;
using testing::result_column;
using testing::run_statement;

constexpr std::int64_t day_start = 1577836800;  // 2020-01-01T00:00:00

// t1 holds v at 1 h, 2 h and 3 h; t2 holds v and w at 0 h and 2.5 h. Both tables hold v, so a
// PREWHERE over v filters the rows of both on the nodes.
void seed(entry_ring& r) {
    for (const char* text : {
             "CREATE TABLE t1 (v INT64)",
             "CREATE TABLE t2 (v INT64, w INT64)",
             "INSERT INTO t1 ($timestamp, v) VALUES (2020-01-01T01:00:00, 10), (2020-01-01T02:00:00, 20), "
             "(2020-01-01T03:00:00, 30)",
             "INSERT INTO t2 ($timestamp, v, w) VALUES (2020-01-01T00:00:00, 100, 1), (2020-01-01T02:30:00, "
             "250, 2)",
         })
        ASSERT_EQ(testing::query(r, text).status, MVL_SUCCESS) << text;
}

// The rows' times in minutes since the day's start.
std::vector<std::int64_t> minutes_of(const timestamped_column& column) {
    std::vector<std::int64_t> out;
    for (const std::int64_t s : row_seconds(column)) out.push_back((s - day_start) / 60);
    return out;
}

TEST(AsofJoinExecutionCluster, RowDependentPrewhereAlignsOntoTheReceivedLeftRows) {
    entry_ring r(3);
    seed(r);
    query_context context(&r.h());
    ASSERT_EQ(run_statement(context,
                            "SELECT t1.v, t2.w FROM t1 LEFT ASOF JOIN t2 IN RANGE(2020-01-01, +1d) "
                            "PREWHERE v > 15"),
              MVL_SUCCESS);
    EXPECT_TRUE(context.join.left.timeline.empty());
    const timestamped_column* v = result_column(context, "t1", "v");
    const timestamped_column* w = result_column(context, "t2", "w");
    ASSERT_NE(v, nullptr);
    ASSERT_NE(w, nullptr);
    // What the nodes kept: t1 from 2 h on, both rows of t2.
    EXPECT_EQ(minutes_of(*v), (std::vector<std::int64_t>{120, 180}));
    EXPECT_EQ(minutes_of(*w), (std::vector<std::int64_t>{0, 150}));

    const select_outcome outcome = execute_select(context.environment, &r.h(), context);
    ASSERT_TRUE(outcome.has_value()) << std::hex << outcome.status();
    EXPECT_EQ(minutes_of(*w), (std::vector<std::int64_t>{120, 180}));
    // As of 2 h t2 holds its midnight row; as of 3 h its row of 2.5 h.
    EXPECT_EQ(row_values<std::int64_t>(*w), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(minutes_of(*v), (std::vector<std::int64_t>{120, 180}));
    EXPECT_TRUE(context.join.left.timeline.empty());
}

TEST(AsofJoinExecutionCluster, QualifiedPrewhereFiltersOnlyItsOwnTablesRows) {
    entry_ring r(3);
    seed(r);
    for (std::size_t n = 0; n < r.cluster->size(); ++n)
        mvl::testing::take_fetch_conditions(r.cluster->node(n));
    query_context context(&r.h());
    // t2 holds a v of its own (100, 250): were t1's condition sent to it, its row of 2.5 h would go.
    ASSERT_EQ(run_statement(context,
                            "SELECT t1.v, t2.w FROM t1 LEFT ASOF JOIN t2 IN RANGE(2020-01-01, +1d) "
                            "PREWHERE t1.v < 150"),
              MVL_SUCCESS);
    const timestamped_column* w = result_column(context, "t2", "w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(minutes_of(*w), (std::vector<std::int64_t>{0, 150}));
    // Only t1's fetches carry a condition, its own.
    std::size_t conditions = 0;
    for (std::size_t n = 0; n < r.cluster->size(); ++n)
        for (const auto& condition : mvl::testing::take_fetch_conditions(r.cluster->node(n))) {
            EXPECT_EQ(print_conditional_expression(condition), "(t1.v<150)");
            ++conditions;
        }
    EXPECT_GT(conditions, 0u);

    const select_outcome outcome = execute_select(context.environment, &r.h(), context);
    ASSERT_TRUE(outcome.has_value()) << std::hex << outcome.status();
    EXPECT_EQ(minutes_of(*w), (std::vector<std::int64_t>{60, 120, 180}));
    EXPECT_EQ(row_values<std::int64_t>(*w), (std::vector<std::int64_t>{1, 1, 2}));
}

// A name both tables hold, unqualified in the WHERE over the joined rows: each table's own
// column when the selection shows both, the merged column when it selects the name itself. As
// of 1 h and 2 h t2's v is 100, as of 3 h 250; the merged column shows t1's own 10, 20, 30.
TEST(AsofJoinExecutionCluster, UnqualifiedSharedColumnInTheWhereReadsWhatTheSelectionShows) {
    const struct {
        const char* what;
        const char* statement;
        const char* table;  // the table of the column read back
        std::vector<std::int64_t> minutes;
        std::vector<std::int64_t> values;
    } cases[] = {
        {"shown apart, both above",
         "SELECT t1.v, t2.v FROM t1 LEFT ASOF JOIN t2 IN RANGE(2020-01-01, +1d) WHERE v > 15",
         "t2",
         {120, 180},
         {100, 250}},
        {"shown apart, both below",
         "SELECT t1.v, t2.v FROM t1 LEFT ASOF JOIN t2 IN RANGE(2020-01-01, +1d) WHERE v < 150",
         "t1",
         {60, 120},
         {10, 20}},
        {"merged",
         "SELECT v FROM t1 LEFT ASOF JOIN t2 IN RANGE(2020-01-01, +1d) WHERE v < 150",
         "$multitables",
         {60, 120, 180},
         {10, 20, 30}},
        {"merged, above",
         "SELECT v FROM t1 LEFT ASOF JOIN t2 IN RANGE(2020-01-01, +1d) WHERE v > 15",
         "$multitables",
         {120, 180},
         {20, 30}},
    };
    entry_ring r(3);
    seed(r);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        query_context context(&r.h());
        ASSERT_EQ(run_statement(context, c.statement), MVL_SUCCESS);
        const select_outcome outcome = execute_select(context.environment, &r.h(), context);
        ASSERT_TRUE(outcome.has_value()) << std::hex << outcome.status();
        const timestamped_column* column = result_column(context, c.table, "v");
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(minutes_of(*column), c.minutes);
        EXPECT_EQ(row_values<std::int64_t>(*column), c.values);
    }
}

TEST(AsofJoinExecutionCluster, ConstantlyFalsePrewhereFetchesNothingAndGivesNoTables) {
    entry_ring r(3);
    seed(r);
    query_context context(&r.h());
    ASSERT_EQ(run_statement(context,
                            "SELECT t1.v, t2.w FROM t1 LEFT ASOF JOIN t2 IN RANGE(2020-01-01, +1d) "
                            "PREWHERE 1 = 2"),
              MVL_SUCCESS);
    // Nothing is asked of the nodes, and the executor yields no table.
    EXPECT_TRUE(context.environment.columns.empty());
    const select_outcome outcome = execute_select(context.environment, &r.h(), context);
    ASSERT_TRUE(outcome.has_value()) << std::hex << outcome.status();
    EXPECT_TRUE(outcome.value().empty());
}

}  // namespace
}  // namespace mvl::query::asof_join_execution_cluster_test
