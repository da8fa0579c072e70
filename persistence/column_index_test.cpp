/*
 * Checks how summarize turns a column into its index: row count, non-null count, first, last,
 * minimum and maximum points, and sum. It also checks that write_index and read_index carry an
 * index through bytes unchanged. The column types differ on purpose in how they treat ties, nulls
 * and counts, so an expectation for one type does not carry over to another. The tests share only
 * the doubles helper and two constants.
 */
#include "persistence/column_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/errors/layer_categories.h"

namespace mvl::persistence {
namespace {

constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ColumnIndex, RowTimes) {
    struct row {
        std::uint64_t base;
        std::int64_t offset;
        kernel::time_point expected;
    };
    // The base is in milliseconds and the offset in nanoseconds: 1999 ms plus 1000001 ns is 2 s
    // and 1 ns. A negative remainder stays negative instead of borrowing a second. In the wrapping
    // row 1000 ms is added to the largest int64, giving -9223372036854774809 ms, which splits
    // toward zero into -9223372036854774 s and -809000000 ns.
    const row rows[] = {
        {1000, 0, {1, 0}},
        {1000, 1500000, {1, 1500000}},
        {1999, 1000001, {2, 1}},
        {0, 2000000000, {2, 0}},
        {1000, -1, {1, -1}},
        // A corrupt base time wraps instead of overflowing.
        {9223372036854775807u, 1000000000, {-9223372036854774, -809000000}},
        {18446744073709551615u, 0, {0, -1000000}},
    };
    for (const row& r : rows) EXPECT_EQ(row_time(r.base, r.offset), r.expected) << r.base << "+" << r.offset;
}

kernel::double_column doubles(std::vector<double> values) {
    kernel::double_column c;
    c.base_time = 1000;
    // Rows are one millisecond apart from a base of one second, so row i has the time {1, i *
    // 1000000}.
    for (std::size_t i = 0; i < values.size(); ++i)
        c.offsets.push_back(static_cast<std::int64_t>(i) * 1000000);
    c.values = std::move(values);
    return c;
}

TEST(ColumnIndex, DoublesSkipNulls) {
    const kernel::double_index index = summarize(doubles({3.0, nan, 1.0, 1.0, 5.0, 5.0}));
    EXPECT_EQ(index.rows, 6u);
    EXPECT_EQ(index.non_null, 5u);
    EXPECT_EQ(index.first.value, 3.0);
    EXPECT_EQ(index.first.count, 1u);
    EXPECT_EQ(index.first.time, (kernel::time_point{1, 0}));
    EXPECT_EQ(index.last.time, (kernel::time_point{1, 5000000}));
    EXPECT_EQ(index.minimum.time, (kernel::time_point{1, 2000000}));  // the first smallest
    EXPECT_EQ(index.maximum.time, (kernel::time_point{1, 5000000}));  // the last largest
    // The minimum sits in the third row yet carries count 6, and the null row is part of that
    // count, since only five rows are non-null.
    EXPECT_EQ(index.minimum.count, 6u);
    EXPECT_EQ(index.sum, 15.0);
}

TEST(ColumnIndex, AllNullDoublesKeepDefaults) {
    const kernel::double_index index = summarize(doubles({nan, nan}));
    EXPECT_EQ(index.rows, 2u);
    EXPECT_EQ(index.non_null, 0u);
    // With no non-null row the points keep a null time, count 0 and NaN. NaN is unequal to itself,
    // so isnan has to be used here.
    for (const auto* p : {&index.first, &index.last, &index.minimum, &index.maximum}) {
        EXPECT_TRUE(p->time.is_null());
        EXPECT_EQ(p->count, 0u);
        EXPECT_TRUE(std::isnan(p->value));
    }
    EXPECT_TRUE(std::isnan(index.sum));
}

TEST(ColumnIndex, RowsAtTheLargestOffsetAreNotExamined) {
    kernel::int64_column c;
    // The row at the top offset counts in rows, but its value 100 must reach neither the sum nor
    // the maximum.
    c.offsets = {0, 1, top};
    c.values = {kernel::null_int64, 2, 100};
    const kernel::int64_index index = summarize(c);
    EXPECT_EQ(index.rows, 3u);
    EXPECT_EQ(index.non_null, 1u);
    EXPECT_EQ(index.maximum.value, 2);
    EXPECT_EQ(index.maximum.count, 2u);
    EXPECT_EQ(index.sum, 2);
}

TEST(ColumnIndex, TimestampsKeepTheFirstOfEqualExtremes) {
    kernel::timestamp_column c;
    c.offsets = {0, 1000000, 2000000};
    c.values = {{5, 0}, {5, 0}, kernel::time_point::null()};
    const kernel::timestamp_index index = summarize(c);
    EXPECT_EQ(index.non_null, 2u);
    // A tie goes to the earlier row for the maximum too, unlike doubles, where the last largest
    // wins; last still moves on to the second row.
    EXPECT_EQ(index.maximum.time, (kernel::time_point{0, 0}));
    EXPECT_EQ(index.minimum.time, (kernel::time_point{0, 0}));
    EXPECT_EQ(index.last.time, (kernel::time_point{0, 1000000}));
}

TEST(ColumnIndex, LongBlobsAreNotKept) {
    kernel::blob_column c;
    c.offsets = {0, 1000000, 2000000};
    const std::string long_value(200, 'x');
    // The empty view becomes a blob with equal begin and end pointers, which is how a null blob
    // looks here.
    for (std::string_view v : {std::string_view(long_value), std::string_view(), std::string_view("tail")}) {
        const char* at = c.arena.copy(v);
        c.values.emplace_back(at, at + v.size());
    }
    const kernel::blob_index index = summarize(c);
    EXPECT_EQ(index.non_null, 2u);
    // The 200-byte value counts as non-null, but its point holds nullopt in place of the text.
    // Counts start at 0 and pass over the null blob, so "tail" in the third row has count 1.
    EXPECT_EQ(index.first, (kernel::blob_index_point{{0, 0}, 0, std::nullopt}));
    EXPECT_EQ(index.last, (kernel::blob_index_point{{0, 2000000}, 1, std::string("tail")}));
}

TEST(ColumnIndex, RecordsRoundTripAndRefuseOtherFormats) {
    kernel::double_index d = summarize(doubles({1.5, 2.5}));
    kernel::double_index d_read;
    ASSERT_FALSE(read_index(write_index(d), d_read));
    EXPECT_EQ(d_read.maximum, d.maximum);
    EXPECT_EQ(d_read.sum, 4.0);

    kernel::timestamp_column tc;
    tc.offsets = {0};
    tc.values = {{7, 8}};
    kernel::timestamp_index t_read;
    ASSERT_FALSE(read_index(write_index(summarize(tc)), t_read));
    EXPECT_EQ(t_read.first.value, (kernel::time_point{7, 8}));

    kernel::blob_index b;
    b.first.value = "v";
    kernel::blob_index b_read;
    const std::string blob_record = write_index(b);
    ASSERT_FALSE(read_index(blob_record, b_read));
    EXPECT_EQ(b_read.first.value, std::optional<std::string>("v"));
    // Each proper prefix must report the missing bytes. The loop starts at 1 because empty input
    // is a different error, invalid_argument, checked below.
    for (std::size_t n = 1; n < blob_record.size(); ++n)
        EXPECT_EQ(read_index(std::string_view(blob_record).substr(0, n), b_read),
                  serialization::make_error(serialization::serialization_error::unexpected_end));

    std::string other = write_index(d);
    // The first byte selects the format, so changing it alone must refuse the record.
    other[0] = 1;
    EXPECT_EQ(read_index(other, d_read),
              serialization::make_error(serialization::serialization_error::unsupported_type));
    kernel::int64_index i_read;
    EXPECT_EQ(read_index("", i_read),
              boost::system::errc::make_error_code(boost::system::errc::invalid_argument));
    // The explicit lengths keep the trailing NUL, which has to stay at the end of the index name.
    EXPECT_EQ(index_key_name(std::string("3\0", 2)), std::string("index_3\0", 8));
}

}  // namespace
}  // namespace mvl::persistence
