/*
 * Exercises the ASOF alignment from timelines to trimmed columns, using a statement fixture with
 * tables a and b. Tests put columns into the fixture's environment, build a join plan by hand or
 * recompute it from those columns, and run align on it. The fixture hands back shared pointers to
 * the columns it stores, so a test keeps one and sees the in-place changes through it. Small whole
 * seconds serve as times, which lets the expected rows be worked out by hand.
 */
#include "query/execution/asof_alignment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/execution/column_request_testing.h"
#include "query/shaping/asof_fill_testing.h"

namespace mvl::query::asof_alignment_tests {
namespace {

using namespace column_request_testing;
using asof_fill_testing::none;
using asof_fill_testing::numeric_column;
using asof_fill_testing::same_values;
using asof_fill_testing::time_list;
using asof_fill_testing::times_of;
using asof_fill_testing::value_list;

// A join of table a (left) with table b (right), with the given planned timelines.
join_plan join_of(join_type kind, const std::vector<double>& left, const std::vector<double>& right) {
    join_plan plan;
    plan.kind = kind;
    // The default for the tests is a constant fill; the LINEAR error case overrides the method
    // afterwards.
    plan.interpolation = {interpolation_type::constant, interpolation_direction::none};
    plan.left.tables.insert(identifier("a"));
    plan.right.tables.insert(identifier("b"));
    plan.left.timeline = times_of(left);
    plan.right.timeline = times_of(right);
    return plan;
}

// The environment points at the fixture's own ranges vector, so a range pushed later is seen by
// align. Until then the pointer is set but the list is empty, which turns the trim off just as a
// null pointer would. Because of that pointer, a copied fixture would still refer to the ranges of
// the one it was copied from.
struct asof_fixture : statement_fixture {
    std::vector<time::interval> ranges;
    asof_fixture() : statement_fixture({"a", "b"}) { environment.time_ranges = &ranges; }

    std::shared_ptr<timestamped_column> numbers(const std::string& table, const std::string& column,
                                                const std::vector<double>& times,
                                                const std::vector<double>& values) {
        return add(table, column, numeric_column(0, times, values));
    }
    // plan supplies the timelines for the fill, while planned supplies the pivot timelines and the
    // lookback. Many tests pass one object for both. The statement holds only references, which is
    // fine for a temporary that lives until the call returns.
    mvl_error_t align(const join_plan& plan, const join_plan& planned, bool pivot = false) {
        return align_asof_join_columns(plan, asof_statement{planned, pivot, selected}, environment);
    }
};

// Column names by place (GCC 12 at -O3 misreads a concatenated name as an overlapping copy).
const std::vector<std::string> column_names = {"c0", "c1", "c2", "c3"};

// In the first case 2 occurs twice in one column and once in the other, and the result has it
// twice, not three times. The identical columns differ in their values, which shows that only the
// times are compared. In the disjoint case the later times belong to c0, and the result must still
// come out ascending.
TEST(AsofAlignment, SideTimelinesUniteTheNonNullPointsOfTheSidesColumns) {
    struct timeline_case {
        const char* name;
        std::vector<std::vector<double>> times;   // one column each, of table a
        std::vector<std::vector<double>> values;  // NaN: a null row
        std::vector<double> want;
    };
    const timeline_case cases[] = {
        {"repeats kept at their most", {{1, 2, 2}, {2, 3}}, {{1, 1, 1}, {1, 1}}, {1, 2, 2, 3}},
        {"identical columns do not double", {{1, 2}, {1, 2}, {1, 2}}, {{1, 1}, {1, 1}, {5, 6}}, {1, 2}},
        {"an all-null column adds no time", {{1, 2}, {7, 8}}, {{1, 1}, {none, none}}, {1, 2}},
        {"null rows drop their time", {{1, 2, 3}}, {{none, 1, none}}, {2}},
        {"disjoint runs concatenate", {{5, 6}, {1, 2}}, {{1, 1}, {1, 1}}, {1, 2, 5, 6}},
        {"no column", {}, {}, {}},
    };
    for (const timeline_case& c : cases) {
        SCOPED_TRACE(c.name);
        asof_fixture s;
        for (std::size_t i = 0; i < c.times.size(); ++i)
            s.numbers("a", column_names.at(i), c.times[i], c.values[i]);
        // Another table's column is not the side's.
        s.numbers("b", "c0", {0, 4}, {1, 1});
        EXPECT_EQ(time_list(side_timeline(s.environment, identifier("a"))), c.want);
    }
}

// One list collects from three calls, which also shows that earlier points are kept. Each column
// has one null and one non-null row: the empty string, the null time point and null_int64 drop 1,
// 3 and 5. Zero is an ordinary value, both as a time point and as an integer, so 4 and 6 stay.
TEST(AsofAlignment, NonNullTimestampsReadEachStoragesNull) {
    std::vector<mvl::timespec> points;
    non_null_timestamps(*string_column(at_seconds({1, 2}), {"", "x"}), points);
    timestamped_column stamps(rows_from_nodes, 3);
    stamps.append(mvl::timespec{3, 0}, mvl::timespec::null());
    stamps.append(mvl::timespec{4, 0}, mvl::timespec{0, 0});
    non_null_timestamps(stamps, points);
    non_null_timestamps(*int64_column(at_seconds({5, 6}), {null_int64, 0}), points);
    EXPECT_EQ(points, at_seconds({2, 4, 6}));
}

// The planned times 100 and 200 occur in no received column, so a side that still shows them was
// not recomputed. The last two checks make sure the work was done on a copy.
TEST(AsofAlignment, PlanJoinTimelinesRecomputesTheDrivingSidesOnly) {
    struct recompute_case {
        join_type kind;
        std::vector<double> left;
        std::vector<double> right;
    };
    // Planned: left 100, right 200; received: a at 1, 2 and b at 3.
    const recompute_case cases[] = {
        {join_type::asof_left, {1, 2}, {200}},
        {join_type::asof_right, {100}, {3}},
        {join_type::asof_full, {1, 2}, {3}},
        {join_type::asof_right_time, {100}, {200}},
    };
    for (const recompute_case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        asof_fixture s;
        s.numbers("a", "x", {1, 2}, {1, 2});
        s.numbers("b", "y", {3}, {3});
        const join_plan planned = join_of(c.kind, {100}, {200});
        const join_plan plan = plan_join_timelines(planned, s.environment);
        EXPECT_EQ(plan.left.timeline, times_of(c.left));
        EXPECT_EQ(plan.right.timeline, times_of(c.right));
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(planned.left.timeline, times_of({100}));
        EXPECT_EQ(planned.right.timeline, times_of({200}));
    }
}

// The planned timelines are empty, so the left points 1, 2 and 3 must come from the received
// column. The right column then takes 10 at 1 from its row at 0, its own 20 at 2, and null at 3,
// which lies past its last row.
TEST(AsofAlignment, AsofLeftGivesOneRowPerLeftPoint) {
    asof_fixture s;
    auto left = s.numbers("a", "x", {1, 2, 3}, {1, 2, 3});
    auto right = s.numbers("b", "y", {0, 2}, {10, 20});
    const join_plan planned = join_of(join_type::asof_left, {}, {});
    const join_plan plan = plan_join_timelines(planned, s.environment);
    ASSERT_EQ(s.align(plan, planned), MVL_SUCCESS);
    EXPECT_EQ(time_list(*left), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(time_list(*right), (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(same_values(value_list(*right), {10, 20, none}));
}

TEST(AsofAlignment, ColumnsThatAreAlreadyAlignedOrOfASelfJoinAreLeftAsTheyAre) {
    {
        SCOPED_TRACE("a left column as long as the left timeline");
        asof_fixture s;
        // Three rows against a timeline of three points: the length alone decides, so the times 5,
        // 6 and 7 stay although they differ from 1, 2 and 3. The right column has one row and is
        // filled.
        auto left = s.numbers("a", "x", {5, 6, 7}, {5, 6, 7});
        auto right = s.numbers("b", "y", {0}, {9});
        const join_plan plan = join_of(join_type::asof_left, {1, 2, 3}, {});
        ASSERT_EQ(s.align(plan, plan), MVL_SUCCESS);
        EXPECT_EQ(time_list(*left), (std::vector<double>{5, 6, 7}));
        EXPECT_EQ(time_list(*right), (std::vector<double>{1, 2, 3}));
    }
    {
        SCOPED_TRACE("a self join");
        asof_fixture s;
        auto column = s.numbers("a", "x", {1, 4}, {1, 4});
        join_plan plan = join_of(join_type::asof_left, {1, 2, 3}, {});
        // With the same table on both sides the column keeps its two rows, even though its length
        // does not match the three timeline points.
        plan.right.tables = plan.left.tables;
        ASSERT_EQ(s.align(plan, plan), MVL_SUCCESS);
        EXPECT_EQ(time_list(*column), (std::vector<double>{1, 4}));
    }
}

// The two p columns become one, with rows at 1 and 4. Without a pivot the merged timeline is empty
// and that column keeps its own times; with one it is stretched over left {1, 3} and right {2, 4}
// merged, giving 1 to 4. Column x belongs to table a and gets all four points either way.
TEST(AsofAlignment, AsofFullMergesAndTheMultitablesColumnFollowsThePivot) {
    for (const bool pivot : {false, true}) {
        SCOPED_TRACE(pivot ? "with PIVOT" : "without PIVOT");
        asof_fixture s;
        s.select("a", "p", 0);
        s.select("b", "p", 0);
        s.numbers("a", "p", {1}, {1});
        s.numbers("b", "p", {4}, {4});
        auto left = s.numbers("a", "x", {1, 3}, {1, 3});
        const join_plan plan = join_of(join_type::asof_full, {1, 3}, {2, 4});
        ASSERT_EQ(s.align(plan, plan, pivot), MVL_SUCCESS);
        // Looked up only after the alignment, since the entry does not exist until the unqualified
        // merge has run.
        const timestamped_column* merged = s.find("$multitables", "p");
        ASSERT_NE(merged, nullptr);
        EXPECT_EQ(s.find("a", "p"), nullptr);
        const std::vector<double> want = pivot ? std::vector<double>{1, 2, 3, 4} : std::vector<double>{1, 4};
        EXPECT_EQ(time_list(*merged), want);
        EXPECT_EQ(time_list(*left), (std::vector<double>{1, 2, 3, 4}));
    }
}

// The columns belong to the left table, yet they take the right timeline, as the left one is
// empty. For x, 10 gets the value of the row at 0, while 20 and 30 come after the last row at 15
// and stay null. For y only the times are checked.
TEST(AsofAlignment, RightTimeAlignsEveryColumnOntoTheRangeStarts) {
    asof_fixture s;
    auto x = s.numbers("a", "x", {0, 15}, {0, 15});
    auto y = s.add("a", "y", string_column(at_seconds({12}), {"y"}));
    const join_plan plan = join_of(join_type::asof_right_time, {}, {0, 10, 20, 30});
    ASSERT_EQ(s.align(plan, plan), MVL_SUCCESS);
    EXPECT_EQ(time_list(*x), (std::vector<double>{0, 10, 20, 30}));
    EXPECT_TRUE(same_values(value_list(*x), {0, 0, none, none}));
    EXPECT_EQ(time_list(*y), (std::vector<double>{0, 10, 20, 30}));
}

// Both a lookback and a range are needed for the trim. The right column has a single row at 0,
// which is before the range; it is first filled onto 1 to 4 and then cut, so both columns end with
// the same times.
TEST(AsofAlignment, LookbackDropsTheRowsBeforeTheRangeStart) {
    struct trim_case {
        const char* name;
        bool lookback;
        bool range;
        std::vector<double> want;
    };
    const trim_case cases[] = {
        {"lookback with a range from 3", true, true, {3, 4}},
        {"no lookback", false, true, {1, 2, 3, 4}},
        {"lookback without a range", true, false, {1, 2, 3, 4}},
    };
    for (const trim_case& c : cases) {
        SCOPED_TRACE(c.name);
        asof_fixture s;
        if (c.range) s.ranges.push_back({{3, 0}, {10, 0}});
        auto left = s.numbers("a", "x", {1, 2, 3, 4}, {1, 2, 3, 4});
        auto right = s.numbers("b", "y", {0}, {7});
        join_plan plan = join_of(join_type::asof_left, {1, 2, 3, 4}, {});
        // Any non-zero lookback switches the trim on. Its length does not move the cut, which
        // stays at the range begin of 3.
        if (c.lookback) plan.lookback.seconds = 10;
        ASSERT_EQ(s.align(plan, plan), MVL_SUCCESS);
        EXPECT_EQ(time_list(*left), c.want);
        EXPECT_EQ(time_list(*right), c.want);
    }
}

// The start falls on a repeated time, so both rows at 2 must survive and only the row at 1 goes.
// The size check catches values left behind when the times are cut, and the last three checks that
// the value dropped was the first one, not the last.
TEST(AsofAlignment, TrimWorksOnEveryStorage) {
    std::vector<std::shared_ptr<timestamped_column>> columns = {
        int64_column(at_seconds({1, 2, 2, 5}), {1, 2, 3, 4}),
        double_column(at_seconds({1, 2, 2, 5}), {1, 2, 3, 4}),
        string_column(at_seconds({1, 2, 2, 5}), {"1", "2", "3", "4"}),
        column_with_rows<mvl::timespec>(3, at_seconds({1, 2, 2, 5}), at_seconds({1, 2, 3, 4})),
    };
    for (const auto& column : columns) {
        SCOPED_TRACE(column->type());
        trim_before_range_start({2, 0}, *column);
        EXPECT_EQ(row_seconds(*column), (std::vector<std::int64_t>{2, 2, 5}));
        std::visit([](const auto& r) { EXPECT_EQ(r.values.size(), 3u); }, column->storage());
    }
    EXPECT_EQ(row_values<std::int64_t>(*columns[0]), (std::vector<std::int64_t>{2, 3, 4}));
    EXPECT_EQ(row_texts(*columns[2]), (std::vector<std::string>{"2", "3", "4"}));
    EXPECT_EQ(columns[3]->rows<timestamp_rows>().values, at_seconds({2, 3, 4}));
}

TEST(AsofAlignment, ErrorsEndTheStepWithTheirStatus) {
    {
        SCOPED_TRACE("LINEAR over a string column");
        asof_fixture s;
        auto texts = s.add("b", "s", string_column(at_seconds({0, 4}), {"p", "q"}));
        join_plan plan = join_of(join_type::asof_left, {1, 2}, {});
        plan.interpolation.method = interpolation_type::linear;
        // The fill refuses the string column, and the status reaches the caller unchanged. The
        // rows at 0 and 4 must still be there, not replaced by the timeline points 1 and 2.
        EXPECT_EQ(s.align(plan, plan), column_type_mismatch);
        EXPECT_EQ(row_seconds(*texts), (std::vector<std::int64_t>{0, 4}));
    }
    {
        SCOPED_TRACE("a name in both tables with two types");
        asof_fixture s;
        s.select("a", "p", 0);
        s.select("b", "p", 0);
        auto a = s.numbers("a", "p", {1}, {1});
        auto b = s.add("b", "p", string_column(at_seconds({4}), {"x"}));
        const join_plan plan = join_of(join_type::asof_left, {1, 2}, {});
        // Here the unqualified merge refuses, because p is numeric in one table and text in the
        // other. That return comes before the loop over the columns, so nothing is filled: column
        // a keeps its single time and both entries remain in the environment.
        EXPECT_EQ(s.align(plan, plan), MVL_E_INVALID_QUERY);
        EXPECT_EQ(time_list(*a), (std::vector<double>{1}));
        EXPECT_EQ(s.environment.columns.size(), 2u);
    }
}

}  // namespace
}  // namespace mvl::query::asof_alignment_tests
