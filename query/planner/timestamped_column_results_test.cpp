/*
 * Feeds aggregation results to a column and checks that its rows, the states kept for later merges
 * and the range number beside each row stay in step. A state becomes a value under the column's
 * aggregation, so the tests that append results call set_aggregation first. The first value gives
 * an untyped column its type, and a result of another type is refused once there are rows. Reading
 * goes through cell_at, where a storage's null marker turns into a null cell.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "client/api/api_exception.h"
#include "query/planner/timestamped_column.h"

namespace mvl::query {
namespace {

// Seconds count from midnight here: 10 * 3600 + 1 = 36001.
constexpr mvl::timespec at_10_00_01{36001, 0};
constexpr mvl::timespec at_10_00_02{36002, 0};

// The point carries a time of its own besides the row time given to append_result. Most tests pass
// the same time for both; AppendAggregateChoosesTheRowTime makes them differ.
double_point double_at(const mvl::timespec& t, double v) {
    return double_point{t, v, 1};
}

// The rows arrive as 1.0 at :02, 2.0 at :01 and 3.0 at :02. The second goes in front of the first,
// and the third goes behind its equal, which gives 2.0, 1.0, 3.0.
TEST(ColumnResults, RowsGoToTheirTimeAndEqualTimesKeepAppendOrder) {
    timestamped_column c(3);
    c.set_aggregation(aggregation_type::first);
    EXPECT_EQ(c.append_result(double_at(at_10_00_02, 1.0), at_10_00_02, 3), 1u);
    c.append_result(double_at(at_10_00_01, 2.0), at_10_00_01, 3);
    c.append_result(double_at(at_10_00_02, 3.0), at_10_00_02, 3);
    ASSERT_EQ(c.type(), MVL_QUERY_CELL_DOUBLE);
    const auto& r = c.rows<double_rows>();
    EXPECT_EQ(r.times, (std::vector<mvl::timespec>{at_10_00_01, at_10_00_02, at_10_00_02}));
    EXPECT_EQ(r.values, (std::vector<double>{2.0, 1.0, 3.0}));
    // Each of these appends added a row, so state i belongs to row i. The states have to move with
    // the rows, or a later merge would join a state to another row's time.
    ASSERT_EQ(c.state_store().size(), 3u);
    const double stored[] = {2.0, 1.0, 3.0};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.state_store()[i].first, r.times[i]);
        EXPECT_EQ(std::get<double_point>(c.state_store()[i].second).value, stored[i]);
    }
}

// A return of 0 tells the caller that no row was added. The type must stay unset too, so that the
// first real value can still choose it.
TEST(ColumnResults, ANullResultAddsNoRowAndKeepsTheColumnUntyped) {
    timestamped_column c(3);
    c.set_aggregation(aggregation_type::first);
    EXPECT_EQ(c.append_result(no_partial_result{}, at_10_00_01, 1), 0u);
    EXPECT_EQ(c.type(), no_column_type);
    EXPECT_EQ(c.size(), 0u);
    EXPECT_TRUE(c.state_store().empty());
}

// A state of rows whose cell is null adds no row, yet keeps its state for a merge with other rows
// (another table's, another node's); an empty state keeps nothing.
TEST(ColumnResults, AStateOfRowsWithoutAValueKeepsItsStateWithoutARow) {
    // The first two states cover rows but finalise to no value. The reciprocals of -25 and 25 are
    // -0.04 and 0.04, whose sum of 0 leaves 2 / 0; a sample variance divides by n - 1, which is 0
    // for one row. The last two cover no row, so a merge would gain nothing from them.
    const struct {
        const char* what;
        aggregation_type code;
        aggregation_state state;
        bool kept;
    } cases[] = {
        {"harmonic mean of -25 and 25", aggregation_type::harmonic_mean, double_sum{2, 0.0}, true},
        {"sample variance of one row", aggregation_type::sample_variance, second_moments{1, {3.0, 9.0}},
         true},
        {"harmonic mean of no row", aggregation_type::harmonic_mean, double_sum{0, 0.0}, false},
        {"first of no row", aggregation_type::first, no_partial_result{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        timestamped_column column(3);
        column.set_aggregation(c.code);
        EXPECT_EQ(column.append_result(c.state, at_10_00_01, 1), 0u);
        EXPECT_EQ(column.size(), 0u);
        // A kept state without a row makes the store longer than the rows, so an index into one is
        // not in general an index into the other.
        EXPECT_EQ(column.state_store().size(), c.kept ? 1u : 0u);
    }
}

TEST(ColumnResults, ACountIsAType4CellWithItsUpperWordZero) {
    timestamped_column c(3);
    c.set_aggregation(aggregation_type::count);
    EXPECT_EQ(c.append_result(count_state{7}, at_10_00_01, 1), 7u);
    ASSERT_EQ(c.type(), MVL_QUERY_CELL_COUNT);
    EXPECT_EQ(c.rows<int64_rows>().values, std::vector<std::int64_t>{7});
    const mvl_query_cell_t cell = c.cell_at(0);
    EXPECT_EQ(cell.type, MVL_QUERY_CELL_COUNT);
    EXPECT_EQ(cell.value.count, 7u);
    // Copying the raw bytes looks at the cell without going through a member. On a little-endian
    // machine words[1] is the upper half of the 64-bit value, which a write of only the low 32
    // bits would leave unset.
    std::uint32_t words[2];
    std::memcpy(words, &cell.value, sizeof words);
    EXPECT_EQ(words[1], 0u);
}

TEST(ColumnResults, EveryStorageNullMarkerReadsAsANullCell) {
    // The second argument is the type code and selects the storage: 2 holds int64, 0 doubles, 1
    // buffers and 3 timestamps. The first argument has no part in that choice.
    timestamped_column ints(3, 2), reals(3, 0), blobs(3, 1), times(3, 3);
    ints.append(at_10_00_01, int64_null);
    ints.append(at_10_00_02, std::int64_t{5});
    // A NaN made with a payload string, since a stored NaN need not have the bits of the column's
    // own null; a test against one bit pattern could miss it.
    reals.append(at_10_00_01, std::nan("7"));
    reals.append(at_10_00_02, 1.5);
    // This is a buffer object without contents, not a null pointer, and it still has to read as
    // null.
    blobs.append(at_10_00_01, mvl::make_shared_buffer());
    blobs.append(at_10_00_02, mvl::make_shared_buffer("ab", 2));
    times.append(at_10_00_01, mvl::timespec::null());
    times.append(at_10_00_02, at_10_00_01);
    for (const timestamped_column* c : {&ints, &reals, &blobs, &times}) {
        SCOPED_TRACE(c->type());
        EXPECT_EQ(c->cell_at(0).type, MVL_QUERY_CELL_NULL);
        // A null cell carries the int64 null in its value whatever the column's storage, so its
        // content does not depend on the column it came from.
        EXPECT_EQ(c->cell_at(0).value.int64_value, int64_null);
        EXPECT_EQ(c->cell_at(1).type, c->type());
    }
    EXPECT_EQ(ints.cell_at(1).value.int64_value, 5);
    EXPECT_EQ(reals.cell_at(1).value.double_value, 1.5);
    EXPECT_EQ(blobs.cell_at(1).value.bytes.length, 2u);
    EXPECT_EQ(times.cell_at(1).value.timestamp.tv_sec, at_10_00_01.seconds);
}

TEST(ColumnResults, AResultOfAnotherTypeIsRefusedAndLeavesTheRows) {
    timestamped_column c(3);
    c.set_aggregation(aggregation_type::first);
    c.append_result(double_at(at_10_00_01, 2.0), at_10_00_01, 2);
    try {
        // The refusal has to come before anything is stored. The checks after the catch would
        // otherwise find a second value or a second state.
        c.append_result(int64_point{at_10_00_02, 4, 1}, at_10_00_02, 2);
        ADD_FAILURE() << "an int64 result went into a double column";
    } catch (const mvl::api_exception& e) {
        EXPECT_EQ(e.status(), column_type_mismatch);
        EXPECT_STREQ(e.what(), "The entry has a type incompatible with this operation.");
    }
    EXPECT_EQ(c.type(), MVL_QUERY_CELL_DOUBLE);
    EXPECT_EQ(c.rows<double_rows>().values, std::vector<double>{2.0});
    EXPECT_EQ(c.state_store().size(), 1u);

    // A column without rows takes the result's type whatever it was typed as.
    timestamped_column empty(3, 2);
    empty.set_aggregation(aggregation_type::first);
    empty.append_result(double_at(at_10_00_01, 2.0), at_10_00_01, 1);
    EXPECT_EQ(empty.type(), MVL_QUERY_CELL_DOUBLE);
    EXPECT_EQ(empty.size(), 1u);
}

TEST(ColumnResults, ByteResultsAreCopiedIntoTheColumn) {
    timestamped_column c(3);
    c.set_aggregation(aggregation_type::first);
    auto bytes = mvl::make_shared_buffer("abc", 3);
    c.append_result(string_point{at_10_00_01, bytes, 1}, at_10_00_01, 1);
    ASSERT_EQ(c.type(), MVL_QUERY_CELL_STRING);
    const auto& row = c.rows<buffer_rows>().values.at(0);
    ASSERT_TRUE(row);
    // Another pointer with the same three bytes proves a copy, so the column does not depend on
    // the caller's buffer. Copying a whole column, by contrast, shares the buffers.
    EXPECT_NE(row.get(), bytes.get());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(row->data()), row->size()), "abc");
}

// Rows appended as rows of ranges keep their range beside them wherever their time puts them,
// null rows included, through a change of type, a sort and a selection of rows; a row added
// without a range leaves the column without ranges.
TEST(ColumnResults, RowRangesStayBesideTheirRows) {
    const mvl::timespec null = mvl::timespec::null();
    timestamped_column c(3);
    c.set_aggregation(aggregation_type::first);
    // With true as the fourth argument, an empty state takes a null row, which the shorter call in
    // ANullResultAddsNoRowAndKeepsTheColumnUntyped does not do. The last argument is the row's
    // range.
    c.append_result(aggregation_state{}, null, 0, true, 2);
    c.append_result(double_at(at_10_00_02, 1.0), at_10_00_02, 0, true, 0);
    c.append_result(aggregation_state{}, null, 0, true, 3);
    c.append_result(double_at(at_10_00_01, 2.0), at_10_00_01, 0, true, 1);
    ASSERT_EQ(c.type(), MVL_QUERY_CELL_DOUBLE);
    EXPECT_EQ(c.rows<double_rows>().times,
              (std::vector<mvl::timespec>{null, null, at_10_00_01, at_10_00_02}));
    // The null time sorts before the others, and equal times keep their append order: ranges 2 and
    // 3 come first, then 1 for :01 and 0 for :02.
    EXPECT_EQ(c.row_ranges(), (std::vector<std::uint32_t>{2, 3, 1, 0}));

    // The mask goes by row position, not by range number: positions 1 and 3 hold ranges 3 and 0.
    const auto kept = rows_where(c, {false, true, false, true});
    EXPECT_EQ(kept->row_ranges(), (std::vector<std::uint32_t>{3, 0}));
    EXPECT_EQ(kept->rows<double_rows>().values.back(), 1.0);
    ASSERT_EQ(kept->state_store().size(), 2u);
    EXPECT_EQ(kept->state_store().back().first, at_10_00_02);

    timestamped_column unsorted(3, MVL_QUERY_CELL_DOUBLE);
    double_rows rows;
    rows.times = {at_10_00_02, null, at_10_00_01};
    rows.values = {1.0, 2.0, 3.0};
    // The three lists are parallel and out of time order. Sorting moves the null time from
    // position 1 to the front, then :01 from position 2, then :02 from position 0, so the ranges
    // become 1, 2, 0.
    unsorted.take_rows(std::move(rows), {}, {0, 1, 2});
    unsorted.sort_by_timestamp();
    EXPECT_EQ(unsorted.rows<double_rows>().values, (std::vector<double>{2.0, 3.0, 1.0}));
    EXPECT_EQ(unsorted.row_ranges(), (std::vector<std::uint32_t>{1, 2, 0}));

    // One row without a range drops the ranges of all five rows. A list shorter than the rows
    // would pair ranges with the wrong ones.
    c.append_result(double_at(at_10_00_02, 4.0), at_10_00_02, 0);
    EXPECT_EQ(c.size(), 5u);
    EXPECT_TRUE(c.row_ranges().empty());
}

TEST(ColumnResults, AppendAggregateChoosesTheRowTime) {
    // The bucket and the point's own time differ, so the time found in the row shows which of the
    // two was taken.
    const mvl::timespec bucket{3600, 0};
    const mvl::timespec own{12, 500};
    struct choice {
        const char* name;
        group_by_shape group_by;
        aggregation_type code;
        aggregation_state state;
        mvl::timespec expected;
    };
    // A duration or calendar part in the grouping selects the bucket, even beside grouping
    // columns. Without any grouping the point's own time is used, and a count has none to give.
    // Grouping by columns alone gives the null time, although the point has one.
    const choice choices[] = {
        {"a duration takes the bucket",
         {0, 0, 0, 3600, 0, 0},
         aggregation_type::first,
         double_at(own, 1),
         bucket},
        {"a month takes the bucket", {0, 1, 0, 0, 0, 1}, aggregation_type::first, double_at(own, 1), bucket},
        {"no GROUP BY takes the point's time", {}, aggregation_type::first, double_at(own, 1), own},
        {"no GROUP BY, a count has none", {}, aggregation_type::count, count_state{2}, mvl::timespec::null()},
        {"columns alone take the null time",
         {0, 0, 0, 0, 0, 2},
         aggregation_type::first,
         double_at(own, 1),
         mvl::timespec::null()},
    };
    for (const auto& k : choices) {
        SCOPED_TRACE(k.name);
        timestamped_column c(3);
        c.set_aggregation(k.code);
        c.append_aggregate(k.state, bucket, k.group_by, 1);
        ASSERT_EQ(c.size(), 1u);
        // The visit reads the time from whichever storage the result chose, since a count and a
        // double live in different row types.
        EXPECT_EQ(std::visit([](const auto& r) { return r.times.at(0); }, c.storage()), k.expected);
    }
}

}  // namespace
}  // namespace mvl::query
