/*
 * Checks how timestamped columns are filled as of given times, either by aligning a column to a
 * timeline or by merging the timeline's points into it. A table of small numeric cases goes
 * through one shared helper, which edits the column in place, and the times and values read back
 * are compared with written-out lists. Separate tests cover what that table cannot express: int64
 * range, shared string buffers, time points, empty timelines and refused types. The last two tests
 * move up a level, to how a join plan picks the operation and timeline for a column, and how a
 * column is matched to a side of the join.
 */
#include "query/shaping/asof_fill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/execution/column_request_testing.h"
#include "query/shaping/asof_fill_testing.h"

namespace mvl::query::asof_fill_tests {
namespace {

using namespace asof_fill_testing;

// Selects which of the two fill functions run_fill calls, so that one case table and one refusal
// test can drive both.
enum class fill_operation { align, merge };

constexpr interpolation_type constant = interpolation_type::constant;
constexpr interpolation_type linear = interpolation_type::linear;
// Despite its name this direction fills nothing outside the rows: with rows at 1 and 3, the points
// 0 and 4 come out null. The bare word `none` in the cases is the fixtures' NaN, meaning a null
// value, not this direction.
constexpr interpolation_direction no_limit = interpolation_direction::none;
constexpr interpolation_direction forward = interpolation_direction::forward;
constexpr interpolation_direction backward = interpolation_direction::backward;
constexpr interpolation_direction both = interpolation_direction::both;
// Column type codes passed to numeric_column. With `integer` the listed doubles are cast to int64
// and NaN is stored as null_int64; with `real` they are stored as they are.
constexpr std::int32_t real = 0;
constexpr std::int32_t integer = 2;

// One fill and its expected outcome. row_times and row_values must be equally long, because
// numeric_column walks the times and reads the value at the same index.
struct fill_case {
    const char* name;
    fill_operation operation;
    std::int32_t type;
    interpolation_type method;
    interpolation_direction direction;
    std::vector<double> row_times;
    std::vector<double> row_values;
    std::vector<double> timeline;
    // Listed apart from the timeline because they can differ even for align: rows at 1, 3, 3
    // aligned to {1, 3} give 1, 3, 3, as both rows at the last point are kept.
    std::vector<double> want_times;
    std::vector<double> want_values;
};

// Replaces the column's rows in place and returns nothing, so callers read the result from the
// column they passed. An exception thrown by the fill passes straight through, which the refusal
// test relies on.
void run_fill(fill_operation operation, timestamped_column& column, const std::vector<double>& timeline,
              const interpolation_spec& spec) {
    const std::vector<mvl::timespec> points = times_of(timeline);
    if (operation == fill_operation::align)
        align_column_to_timeline(column, points, spec);
    else
        merge_timeline_into_column(column, points, spec);
}

// Constant fill takes the latest row at or before a point; linear weighs the rows on both sides.
// Rows 0:0 and 10:100 give 25 at 2.5, while int64 rows 0:0 and 1:3 give 1 at 0.5, since 1.5 is
// truncated. Past the last row a forward linear fill holds the value: rows 0:0 and 1:10 give 10 at
// 3, not 30.
TEST(AsofFill, AlignAndMergeFillEveryPointAsOfItsTime) {
    const auto align = fill_operation::align;
    const auto merge = fill_operation::merge;
    // Nulls differ by operation. Aligning rows 1:10, 2:null, 3:30 to point 2 skips the null,
    // giving 10 constant or 20 linear, yet a null in the last row before the timeline is taken as
    // it is. Merging keeps null rows and carries them, so point 2.5 becomes null. A merged point
    // at a row's own time adds no row, but its repeat does: rows 1, 3 with points 3, 3, 5 give 1,
    // 3, 3, 5.
    const fill_case cases[] = {
        {"align constant none",
         align,
         real,
         constant,
         no_limit,
         {1, 3},
         {10, 30},
         {0, 1, 2, 3, 4},
         {0, 1, 2, 3, 4},
         {none, 10, 10, 30, none}},
        // Points repeated at the last row's time (driving rows sharing it) all take its value.
        {"align constant none repeats the last row at its own time",
         align,
         real,
         constant,
         no_limit,
         {1, 3},
         {10, 30},
         {3, 3, 3, 4},
         {3, 3, 3, 4},
         {30, 30, 30, none}},
        {"align constant both",
         align,
         real,
         constant,
         both,
         {1, 3},
         {10, 30},
         {0, 1, 2, 3, 4},
         {0, 1, 2, 3, 4},
         {10, 10, 10, 30, 30}},
        {"align constant forward",
         align,
         integer,
         constant,
         forward,
         {1, 3},
         {10, 30},
         {0, 1, 2, 3, 4},
         {0, 1, 2, 3, 4},
         {none, 10, 10, 30, 30}},
        {"align constant backward",
         align,
         integer,
         constant,
         backward,
         {1, 3},
         {10, 30},
         {0, 1, 2, 3, 4},
         {0, 1, 2, 3, 4},
         {10, 10, 10, 30, none}},
        {"align linear double", align, real, linear, no_limit, {0, 10}, {0, 100}, {2.5}, {2.5}, {25}},
        {"align linear int64 truncates", align, integer, linear, no_limit, {0, 1}, {0, 3}, {0.5}, {0.5}, {1}},
        {"align skips a null row",
         align,
         real,
         constant,
         no_limit,
         {1, 2, 3},
         {10, none, 30},
         {2},
         {2},
         {10}},
        {"align linear skips a null row",
         align,
         integer,
         linear,
         no_limit,
         {1, 2, 3},
         {10, none, 30},
         {2},
         {2},
         {20}},
        {"align anchors on the row before the timeline",
         align,
         real,
         constant,
         no_limit,
         {0, 10},
         {5, 15},
         {4, 6},
         {4, 6},
         {5, 5}},
        {"align linear from the row before the timeline",
         align,
         real,
         linear,
         no_limit,
         {0, 10},
         {5, 15},
         {4, 6},
         {4, 6},
         {9, 11}},
        {"align takes a null first anchor as it is",
         align,
         real,
         constant,
         forward,
         {0, 1, 5},
         {1, none, 50},
         {2, 6},
         {2, 6},
         {none, 50}},
        {"align linear with a null anchor is null",
         align,
         integer,
         linear,
         no_limit,
         {1, 3},
         {none, 30},
         {2},
         {2},
         {none}},
        {"align forward never extrapolates",
         align,
         real,
         linear,
         forward,
         {0, 1},
         {0, 10},
         {0.5, 3},
         {0.5, 3},
         {5, 10}},
        {"align keeps duplicates at the last point",
         align,
         integer,
         constant,
         no_limit,
         {1, 3, 3},
         {1, 3, 4},
         {1, 3},
         {1, 3, 3},
         {1, 3, 4}},
        {"align a repeated point before further rows",
         align,
         integer,
         constant,
         no_limit,
         {1, 5},
         {1, 5},
         {1, 1},
         {1, 1},
         {1, 1}},
        {"align a column without rows", align, real, constant, both, {}, {}, {1, 2}, {1, 2}, {none, none}},
        {"align an empty timeline", align, real, constant, both, {1, 2}, {1, 2}, {}, {}, {}},
        {"merge constant none",
         merge,
         real,
         constant,
         no_limit,
         {1, 3},
         {1, 3},
         {2, 3, 5},
         {1, 2, 3, 5},
         {1, 1, 3, none}},
        {"merge constant forward",
         merge,
         integer,
         constant,
         forward,
         {1, 3},
         {1, 3},
         {2, 3, 5},
         {1, 2, 3, 5},
         {1, 1, 3, 3}},
        {"merge backward",
         merge,
         integer,
         constant,
         backward,
         {2, 4},
         {2, 4},
         {0, 1, 3},
         {0, 1, 2, 3, 4},
         {2, 2, 2, 2, 4}},
        {"merge without backward",
         merge,
         real,
         constant,
         forward,
         {2, 4},
         {2, 4},
         {0, 5},
         {0, 2, 4, 5},
         {none, 2, 4, 4}},
        {"merge linear", merge, real, linear, no_limit, {0, 10}, {0, 100}, {5}, {0, 5, 10}, {0, 50, 100}},
        {"merge keeps a null row and carries it",
         merge,
         real,
         constant,
         no_limit,
         {1, 2, 3},
         {10, none, 30},
         {2.5},
         {1, 2, 2.5, 3},
         {10, none, none, 30}},
        {"merge linear towards a null row is null",
         merge,
         integer,
         linear,
         no_limit,
         {0, 2, 4},
         {0, none, 40},
         {1},
         {0, 1, 2, 4},
         {0, none, none, 40}},
        {"merge into a column without rows",
         merge,
         integer,
         constant,
         both,
         {},
         {},
         {1, 2},
         {1, 2},
         {none, none}},
        {"merge a repeated point at the last row",
         merge,
         integer,
         constant,
         no_limit,
         {1, 3},
         {1, 3},
         {3, 3, 5},
         {1, 3, 3, 5},
         {1, 3, 3, none}},
        {"merge an empty timeline", merge, integer, linear, both, {1, 2}, {1, 2}, {}, {1, 2}, {1, 2}},
    };
    for (const fill_case& c : cases) {
        // All cases share the assertions below, so the case name is what tells a failure apart.
        SCOPED_TRACE(c.name);
        auto column = numeric_column(c.type, c.row_times, c.row_values);
        run_fill(c.operation, *column, c.timeline, {c.method, c.direction});
        // A fill may replace every row but must leave the column's type and kind word alone, also
        // when the result has no rows.
        EXPECT_EQ(column->type(), c.type);
        EXPECT_EQ(column->kind_word(), rows_from_nodes);
        // Exact comparison of doubles works here because the times are whole or half seconds,
        // which survive the trip through nanoseconds unchanged.
        EXPECT_EQ(time_list(*column), c.want_times);
        // Vector equality would fail on any expected null, since NaN never equals itself;
        // same_values lets NaN match NaN.
        EXPECT_TRUE(same_values(value_list(*column), c.want_values))
            << ::testing::PrintToString(value_list(*column));
    }
}

TEST(AsofFill, LinearInt64BeyondTheRangeIsNull) {
    // INT64_MAX reads as 2^63 in double, which no int64 holds.
    timestamped_column column(rows_from_nodes, integer);
    // Appended directly as int64, because numeric_column takes doubles and casting 2^63 back to
    // int64 would be out of range.
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    column.append(at(0), top);
    column.append(at(2), top);
    // The point lies halfway between two equal anchors, so the interpolated value is the maximum
    // itself, computed in double. The result must be null rather than an out-of-range conversion.
    align_column_to_timeline(column, times_of({1}), {linear, no_limit});
    EXPECT_EQ(column.rows<int64_rows>().values, std::vector<std::int64_t>{null_int64});
}

TEST(AsofFill, ByteStringsShareTheAnchorsBufferAndTimePointsCarry) {
    using column_request_testing::row_texts;
    auto texts = column_request_testing::string_column(times_of({1, 3}), {"a", "c"});
    // Holding a reference keeps the buffer of "a" alive while align replaces the rows, so the
    // pointer comparisons below cannot match a freed and reused address.
    const mvl::shared_buffer first = texts->rows<buffer_rows>().values[0];
    // Forward does not reach back, so point 0 has no value; 1 and 2 both take "a", and 4 carries
    // "c" past the last row.
    align_column_to_timeline(*texts, times_of({0, 1, 2, 4}), {constant, forward});
    EXPECT_EQ(row_texts(*texts), (std::vector<std::string>{"", "a", "a", "c"}));
    const auto& buffers = texts->rows<buffer_rows>().values;
    EXPECT_EQ(buffers[1].get(), first.get());
    EXPECT_EQ(buffers[2].get(), first.get());
    // A missing string is an empty buffer, not a null pointer. The check is fatal because the next
    // line dereferences it.
    ASSERT_NE(buffers[0], nullptr);
    EXPECT_EQ(buffers[0]->size(), 0u);

    timestamped_column stamps(rows_from_nodes, 3);
    stamps.append(at(1), mvl::timespec{100, 5});
    // Same rule for time points: 0 precedes the only row and becomes the null time, while 2
    // carries {100, 5} with its nanoseconds.
    merge_timeline_into_column(stamps, times_of({0, 2}), {constant, forward});
    EXPECT_EQ(time_list(stamps), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(stamps.rows<timestamp_rows>().values,
              (std::vector<mvl::timespec>{mvl::timespec::null(), {100, 5}, {100, 5}}));
}

// With no points there are no rows left to tell what the column held, so type and storage kind
// must survive on their own.
TEST(AsofFill, AlignOntoAnEmptyTimelineKeepsTheType) {
    auto texts = column_request_testing::string_column(times_of({1}), {"a"});
    align_column_to_timeline(*texts, {}, {constant, both});
    EXPECT_EQ(texts->type(), 5);
    EXPECT_EQ(texts->kind(), storage_kind::buffers);
    EXPECT_EQ(texts->size(), 0u);
}

TEST(AsofFill, LinearOverTimesOrStringsIsRefusedAndLeavesTheColumn) {
    std::vector<std::shared_ptr<timestamped_column>> columns;
    columns.push_back(column_request_testing::string_column(times_of({1, 3}), {"a", "c"}));
    columns.push_back(std::make_shared<timestamped_column>(rows_from_nodes, 3));
    columns.back()->append(at(1), mvl::timespec{7, 0});
    columns.back()->append(at(3), mvl::timespec{9, 0});
    // The same columns serve both operations, so a refused align must leave them intact for the
    // merge that follows.
    for (const fill_operation operation : {fill_operation::align, fill_operation::merge}) {
        for (const auto& column : columns) {
            SCOPED_TRACE(column->type());
            const timestamped_column before = *column;
            try {
                // Point 2 lies between the rows at 1 and 3, so a value would really have to be
                // interpolated. Reaching the next line means nothing was thrown.
                run_fill(operation, *column, {2}, {linear, both});
                ADD_FAILURE() << "no refusal";
            } catch (mvl_error_t status) {
                EXPECT_EQ(status, column_type_mismatch);
            }
            EXPECT_EQ(time_list(*column), time_list(before));
            EXPECT_EQ(column->size(), 2u);
        }
    }
}

// Builds a plan whose timelines differ in both length and times, three points on the left and two
// on the right, so the resulting times show which one was used. A null `right` leaves that side
// without tables.
join_plan plan_of(join_type kind, const char* left, const char* right) {
    join_plan plan;
    plan.kind = kind;
    plan.interpolation = {constant, no_limit};
    plan.left.tables.insert(identifier(left));
    if (right) plan.right.tables.insert(identifier(right));
    plan.left.timeline = times_of({1, 2, 3});
    plan.right.timeline = times_of({2, 4});
    return plan;
}

TEST(AsofFill, TheJoinKindPicksTheOperationAndTheTimeline) {
    using column_request_testing::table_column_of;
    struct dispatch_case {
        const char* name;
        join_type kind;
        const char* table;
        std::vector<double> row_times;
        std::vector<double> want_times;
    };
    // Both plan timelines in order, with the shared time 2 kept twice.
    const std::vector<double> merged = {1, 2, 2, 3, 4};
    // For the left and right kinds, a column of the side that sets the timeline stays when its row
    // count equals the timeline's, even if the times differ: 5, 6, 7 is kept against 1, 2, 3. The
    // right time kind has no such exception, so 8, 9 becomes 2, 4. The full kind merges, and with
    // no row at 2 both merged points at 2 are added.
    const dispatch_case cases[] = {
        {"left: a right column onto the left timeline", join_type::asof_left, "b", {0, 2}, {1, 2, 3}},
        {"left: a left column of another length", join_type::asof_left, "a", {1, 3}, {1, 2, 3}},
        {"left: a left column as long as the timeline stays",
         join_type::asof_left,
         "a",
         {5, 6, 7},
         {5, 6, 7}},
        {"right: a left column onto the right timeline", join_type::asof_right, "a", {1, 3}, {2, 4}},
        {"right: a right column as long as the timeline stays", join_type::asof_right, "b", {8, 9}, {8, 9}},
        {"right time: every column onto the right timeline", join_type::asof_right_time, "b", {8, 9}, {2, 4}},
        {"full: the right timeline into a left column", join_type::asof_full, "a", {1, 3}, {1, 2, 3, 4}},
        {"full: the left timeline into a right column", join_type::asof_full, "b", {2, 4}, {1, 2, 3, 4}},
        {"full: the merged timeline into another column",
         join_type::asof_full,
         "$multitables",
         {0},
         {0, 1, 2, 2, 3, 4}},
        {"no ASOF join: untouched", join_type::left, "b", {0}, {0}},
    };
    for (const dispatch_case& c : cases) {
        SCOPED_TRACE(c.name);
        const join_plan plan = plan_of(c.kind, "a", "b");
        // The values are mere filler; only the times are checked here.
        std::vector<double> values(c.row_times.size(), 1.0);
        auto column = numeric_column(real, c.row_times, values);
        const std::vector<mvl::timespec> merged_points = times_of(merged);
        EXPECT_EQ(align_column_to_join(plan, table_column_of(c.table, "x"), merged_points, *column),
                  MVL_SUCCESS);
        EXPECT_EQ(time_list(*column), c.want_times);
    }

    // A self join touches nothing.
    const join_plan self = plan_of(join_type::asof_left, "a", "a");
    // Two rows against a left timeline of three points: an alignment would change these times, so
    // finding 0 and 9 again shows that none ran.
    auto column = numeric_column(real, {0, 9}, {1, 2});
    EXPECT_EQ(align_column_to_join(self, table_column_of("a", "x"), {}, *column), MVL_SUCCESS);
    EXPECT_EQ(time_list(*column), (std::vector<double>{0, 9}));
}

TEST(AsofFill, ASidesFirstRecordNamesItsTable) {
    using column_request_testing::table_column_of;
    join_side side;
    // A side without tables owns no column.
    EXPECT_FALSE(column_belongs_to_side(table_column_of("a", "x"), side));
    // Inserted in reverse, so that the outcome depends on the set's order and not on the order of
    // insertion.
    side.tables.insert(identifier("b"));
    side.tables.insert(identifier("a"));
    // The set orders by name: "a" is the first record.
    EXPECT_TRUE(column_belongs_to_side(table_column_of("a", "x"), side));
    // Being in the set is not enough: "b" is a record of this side, but not the first one.
    EXPECT_FALSE(column_belongs_to_side(table_column_of("b", "x"), side));

    // A qualified record matches one column of one table.
    join_side qualified;
    qualified.tables.insert(identifier("a", "x"));
    EXPECT_TRUE(column_belongs_to_side(table_column_of("a", "x"), qualified));
    EXPECT_FALSE(column_belongs_to_side(table_column_of("a", "y"), qualified));
}

}  // namespace
}  // namespace mvl::query::asof_fill_tests
