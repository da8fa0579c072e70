// The ASOF path of a SELECT: the timelines a row-dependent PREWHERE leaves to it, the PIVOT step
// before the alignment, the alignment and the WHERE over the joined rows, and what an error leaves.
#include "query/execution/asof_join_execution.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "query/execution/select_executor.h"
#include "query/execution/select_statement_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query::asof_join_execution_test {
namespace {

using column_request_testing::at_seconds;
using column_request_testing::int64_column;
using column_request_testing::row_seconds;
using column_request_testing::row_values;
using column_request_testing::string_column;
using select_statement_testing::select_statement;
using testing::cbin;
using testing::cid;
using testing::cint;
using testing::cun;
using testing::eid;

// t1 LEFT ASOF JOIN t2 selecting t1.v and t2.w, planned with the given left timeline and the
// given truths of the PREWHERE and of the WHERE over the joined rows; FORWARD, as a join without
// INTERPOLATE is.
struct left_join : select_statement {
    std::shared_ptr<timestamped_column> v, w;

    left_join(std::vector<mvl::timespec> planned_left, int prewhere_truth, int where_truth,
              interpolation_type method = interpolation_type::constant)
        : select_statement({"t1", "t2"}) {
        select("v", eid("t1", "v"), 0);
        select("w", eid("t2", "w"), 1);
        context.join.kind = join_type::asof_left;
        context.join.interpolation = {method, interpolation_direction::forward};
        context.join.left.tables.insert(identifier("t1"));
        context.join.right.tables.insert(identifier("t2"));
        context.join.left.timeline = std::move(planned_left);
        context.where_truth = prewhere_truth;
        context.asof_where_truth = where_truth;
        ready();
        v = add("t1", "v", int64_column(at_seconds({1, 2, 3}), {10, 20, 30}));
        w = add("t2", "w", int64_column(at_seconds({0, 2}), {100, 200}));
    }
    mvl_error_t run() { return execute_asof_join(environment(), nullptr, context); }
};

TEST(AsofJoinExecution, LeftJoinAlignsTheRightColumnOntoTheLeftRows) {
    left_join j(at_seconds({1, 2, 3}), 1, 4);
    ASSERT_EQ(j.run(), MVL_SUCCESS);
    EXPECT_EQ(row_seconds(*j.v), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(row_values<std::int64_t>(*j.v), (std::vector<std::int64_t>{10, 20, 30}));
    EXPECT_EQ(row_seconds(*j.w), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(row_values<std::int64_t>(*j.w), (std::vector<std::int64_t>{100, 200, 200}));
}

TEST(AsofJoinExecution, RowDependentPrewhereTakesTheTimelinesFromTheReceivedColumns) {
    // Planning read no timeline: with a row-dependent PREWHERE the received left rows give it,
    // and the context's plan stays as planned.
    left_join dependent({}, 3, 4);
    ASSERT_EQ(dependent.run(), MVL_SUCCESS);
    EXPECT_EQ(row_seconds(*dependent.w), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(row_values<std::int64_t>(*dependent.w), (std::vector<std::int64_t>{100, 200, 200}));
    EXPECT_TRUE(dependent.context.join.left.timeline.empty());

    // A constant PREWHERE keeps the planned timeline, here one point only.
    left_join constant(at_seconds({2}), 1, 4);
    ASSERT_EQ(constant.run(), MVL_SUCCESS);
    EXPECT_EQ(row_seconds(*constant.w), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(row_seconds(*constant.v), (std::vector<std::int64_t>{2}));
}

TEST(AsofJoinExecution, RowDependentWhereKeepsTheTrueJoinedRows) {
    const struct {
        const char* what;
        int truth;
        std::vector<std::int64_t> times;
    } cases[] = {
        {"rows decide", 3, {2, 3}},
        {"constantly true: no filter", 1, {1, 2, 3}},
        {"no condition", 4, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        left_join j(at_seconds({1, 2, 3}), 1, c.truth);
        // t2.w is 100 at 1 s once aligned: only its aligned value can drop that row.
        j.context.asof_where_condition = cbin<greater>(cid("t2", "w"), cint(150));
        ASSERT_EQ(j.run(), MVL_SUCCESS);
        const auto& columns = j.environment().columns;
        const auto& v = *columns.at(column_request_testing::plain_request_key("t1", "v"));
        const auto& w = *columns.at(column_request_testing::plain_request_key("t2", "w"));
        EXPECT_EQ(row_seconds(v), c.times);
        EXPECT_EQ(row_seconds(w), c.times);
        if (c.truth == 3) {
            EXPECT_EQ(row_values<std::int64_t>(v), (std::vector<std::int64_t>{20, 30}));
            EXPECT_EQ(row_values<std::int64_t>(w), (std::vector<std::int64_t>{200, 200}));
        }
    }
}

TEST(AsofJoinExecution, ConstantlyFalsePrewhereGivesNoTablesAndAlignsNothing) {
    left_join j(at_seconds({1, 2, 3}), 2, 3);
    j.context.asof_where_condition = cbin<greater>(cid("t2", "w"), cint(150));
    const select_outcome outcome = execute_select(j.environment(), nullptr, j.context);
    ASSERT_TRUE(outcome.has_value()) << std::hex << outcome.status();
    EXPECT_TRUE(outcome.value().empty());
    EXPECT_EQ(row_seconds(*j.w), (std::vector<std::int64_t>{0, 2}));
    EXPECT_EQ(row_seconds(*j.v), (std::vector<std::int64_t>{1, 2, 3}));
}

// The PIVOT splits t2's rows by k before the alignment: each value's column is then aligned onto
// the left rows like any right column, and k and w leave the requests.
TEST(AsofJoinExecution, PivotedColumnsAreAlignedOntoTheLeftRows) {
    left_join j(at_seconds({1, 2, 3}), 1, 4);
    j.context.pivot.column = "k";
    j.context.pivot.column_type = 2;
    j.context.pivot.value_columns.push_back(identifier("t2", "w"));
    j.add("t2", "k", int64_column(at_seconds({0, 2}), {7, -3}));
    ASSERT_EQ(j.run(), MVL_SUCCESS);
    const auto& columns = j.environment().columns;
    EXPECT_FALSE(columns.contains(column_request_testing::plain_request_key("t2", "w")));
    EXPECT_FALSE(columns.contains(column_request_testing::plain_request_key("t2", "k")));
    const auto& seven = *columns.at(column_request_testing::plain_request_key("7", "w"));
    const auto& minus_three = *columns.at(column_request_testing::plain_request_key("-3", "w"));
    EXPECT_EQ(row_seconds(seven), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(row_values<std::int64_t>(seven), (std::vector<std::int64_t>{100, 100, 100}));
    EXPECT_EQ(row_seconds(minus_three), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(row_values<std::int64_t>(minus_three),
              (std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min(), 200, 200}));
    EXPECT_EQ(j.context.output_names, (std::vector<std::string>{"v", "w", "-3.w", "7.w"}));
}

// A PIVOT failure ends the path before the alignment, with its text as the message.
TEST(AsofJoinExecution, PivotFailureEndsThePathBeforeTheAlignment) {
    left_join j(at_seconds({1, 2, 3}), 1, 4);
    j.context.pivot.column = "k";
    j.context.pivot.column_type = 2;
    j.context.pivot.value_columns.push_back(identifier("t2", "w"));
    j.add("t2", "k", int64_column(at_seconds({0, 1, 2}), {7, -3, 7}));
    EXPECT_EQ(j.run(), MVL_E_INTERNAL_LOCAL);
    EXPECT_EQ(j.environment().messages,
              (std::vector<std::string>{"Unsupported PIVOT operation due to columns of different sizes"}));
    EXPECT_EQ(row_seconds(*j.v), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(AsofJoinExecution, ErrorsEndThePathAndComeBackFromTheExecutor) {
    // LINEAR over a string column: the fill refuses it before touching the column, and the WHERE
    // does not run.
    {
        left_join j(at_seconds({1, 2, 3}), 1, 3, interpolation_type::linear);
        const auto s = j.add("t2", "s", string_column(at_seconds({0, 2}), {"a", "b"}));
        j.context.asof_where_condition = cbin<greater>(cid("t1", "v"), cint(15));
        const select_outcome outcome = execute_select(j.environment(), nullptr, j.context);
        EXPECT_EQ(outcome.status(), static_cast<mvl_error_t>(0xB1000022u));
        EXPECT_EQ(row_seconds(*s), (std::vector<std::int64_t>{0, 2}));
        EXPECT_EQ(row_seconds(*j.v), (std::vector<std::int64_t>{1, 2, 3}));
    }
    // A WHERE that fails on a row (a time point cast to no epoch unit) returns its status and
    // keeps the aligned columns unfiltered.
    {
        left_join j(at_seconds({1, 2, 3}), 1, 3);
        auto stamps = std::make_shared<timestamped_column>(rows_from_nodes, 3);
        stamps->append(mvl::timespec{0, 0}, mvl::timespec{5, 0});
        stamps->append(mvl::timespec{2, 0}, mvl::timespec{6, 0});
        j.add("t2", "m", stamps);
        j.context.asof_where_condition =
            cbin<greater>(cun<cast>(cid("t2", "m"), cast{cast_type::none}), cint(0));
        EXPECT_EQ(j.run(), column_type_mismatch);
        const auto& v = *j.environment().columns.at(column_request_testing::plain_request_key("t1", "v"));
        EXPECT_EQ(row_seconds(v), (std::vector<std::int64_t>{1, 2, 3}));
        EXPECT_EQ(row_seconds(*j.w), (std::vector<std::int64_t>{1, 2, 3}));
    }
}

TEST(AsofJoinExecution, ExecutorGivesTheJoinedRowsPerTable) {
    left_join j(at_seconds({1, 2, 3}), 1, 4);
    const select_outcome outcome = execute_select(j.environment(), nullptr, j.context);
    ASSERT_TRUE(outcome.has_value()) << std::hex << outcome.status();
    const evaluated_tables& tables = outcome.value();
    ASSERT_EQ(tables.size(), 2u);
    for (const char* table : {"t1", "t2"}) {
        ASSERT_EQ(tables.at(table).size(), 1u) << table;
        EXPECT_EQ(row_seconds(*tables.at(table)[0].column), (std::vector<std::int64_t>{1, 2, 3})) << table;
    }
    EXPECT_EQ(row_values<std::int64_t>(*tables.at("t2")[0].column),
              (std::vector<std::int64_t>{100, 200, 200}));
}

}  // namespace
}  // namespace mvl::query::asof_join_execution_test
