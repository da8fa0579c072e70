// The row limit each road sends, from the plan that SELECT planning builds for a statement over
// the offline catalogue: OFFSET + LIMIT only where every fetched row is one result row in time
// order, 0 under a step after the fetch that drops, merges, reorders or folds rows.
#include "query/execution/row_limit.h"

#include <gtest/gtest.h>

#include <string>

#include "query/planning/offline_planning_testing.h"
#include "query/planning/planning_testing.h"

namespace mvl::query {
namespace {

// One statement with the limit expected of it, the same number for the joined selection and for
// every per-table request.
struct shape {
    // "{}" marks where the time range goes, after the last table of the FROM or join.
    const char* statement;
    std::uint64_t expected;
};

// Each statement is parsed and planned offline, then both limits are read from the finished plan,
// so a change in planning can fail this test as well as one in the rule.
TEST(RowLimit, BothRoadsSendOffsetPlusLimitOnlyWhereNoStepReworksTheFetchedRows) {
    const std::string range = " IN RANGE(2020-01-01, +1d)";
    // LIMIT 10 OFFSET 5 gives 15, as the skipped rows must be fetched too. Over t1 and t3 each
    // table is still asked for 15, not a share, because one table alone may supply all of them.
    // OFFSET without LIMIT gives 0, and so does any order other than ascending $timestamp alone.
    // cumulative_sum(a) keeps 15 where sum(a) gives 0: the first leaves a row per fetched row, the
    // second folds them.
    const shape shapes[] = {
        {"SELECT a FROM t1{} LIMIT 10 OFFSET 5", 15},
        {"SELECT a FROM t1{} LIMIT 10", 10},
        {"SELECT a FROM t1{} WHERE a > 1 LIMIT 10 OFFSET 5", 15},
        {"SELECT a FROM t1, t3{} LIMIT 10 OFFSET 5", 15},
        {"SELECT $timestamp, a FROM t1{} ORDER BY $timestamp LIMIT 10 OFFSET 5", 15},
        {"SELECT $timestamp, a FROM t1{} ORDER BY $timestamp DESC LIMIT 10", 0},
        {"SELECT $timestamp, a FROM t1{} ORDER BY $timestamp, a LIMIT 10", 0},
        {"SELECT a FROM t1{} ORDER BY a LIMIT 10", 0},
        {"SELECT a FROM t1{} OFFSET 5", 0},
        {"SELECT cumulative_sum(a) FROM t1{} LIMIT 10 OFFSET 5", 15},
        {"SELECT a, (SELECT max(y) FROM t2 IN RANGE(t1.ts, +1h)) FROM t1{} LIMIT 10", 10},
        {"SELECT a FROM t1{} HAVING a > 5 LIMIT 2", 0},
        {"SELECT sum(a * 2) FROM t1{} WHERE a > 0 LIMIT 1", 0},
        {"SELECT sum(a) FROM t1{} LIMIT 1", 0},
        {"SELECT sum(a) FROM t1{} WHERE a > 0 LIMIT 1", 0},
        {"SELECT count(a) FROM t1{} GROUP BY 1h LIMIT 1", 0},
        {"SELECT sym, count(a) FROM t1{} WHERE a > 1 GROUP BY sym LIMIT 1", 0},
        {"SELECT sym, count(a) FROM t1{} GROUP BY sym LIMIT 1", 0},
        {"SELECT $timestamp, t1.a, t2.y FROM t1 LEFT ASOF JOIN t2{} LIMIT 2", 0},
        {"SELECT $timestamp, t1.a, t2.y FROM t1 LEFT ASOF JOIN t2{} PREWHERE t1.a > 1 LIMIT 2", 0},
        {"SELECT k, a FROM t1{} PIVOT ON k LIMIT 2", 0},
        {"SELECT a FROM t1{} RESTRICT TO max(k) LIMIT 2", 0},
        {"SELECT a FROM t1, t3{} WHERE a > 1 RESTRICT TO max(a) LIMIT 2", 0},
    };
    for (const shape& s : shapes) {
        std::string text = s.statement;
        // Ends because the inserted range holds no "{}" itself.
        for (std::size_t at; (at = text.find("{}")) != std::string::npos;) text.replace(at, 2, range);
        SCOPED_TRACE(text);
        api::handle h;
        const ast::parsed_select select = testing::parse_select(text);
        query_context context(&h);
        testing::offline_planner planner(&h, select, context);
        ASSERT_EQ(plan_select(planner), MVL_SUCCESS) << ::testing::PrintToString(context.messages);
        const testing::road_row_limits limits = testing::planned_row_limits(select, context);
        EXPECT_EQ(limits.joined, s.expected);
        // Passes without a check when per_table is empty; the joined limit above is compared in
        // every case.
        for (const std::uint64_t limit : limits.per_table) EXPECT_EQ(limit, s.expected);
    }
}

}  // namespace
}  // namespace mvl::query
