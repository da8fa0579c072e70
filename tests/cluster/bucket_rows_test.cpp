// One bucket's rows as the node keeps them: writes merged into one time line (ties in arrival
// order), absent columns, truncation, whole-row erasure, and the rows read back as writes.
#include "tests/cluster/bucket_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/cluster/column_rows.h"

namespace bucket_rows_test {

using mvl::testing::bucket_rows;
using mvl::testing::shard_column;
using mvl::testing::shard_write;

constexpr std::int64_t ms = 1'000'000;

shard_column int_column(std::int64_t index, std::vector<std::int64_t> values, const char* name = "v") {
    shard_column c;
    c.index = index;
    c.name.append(name);  // by append: GCC 12 at -O3 falsely reports overlapping copies otherwise
    c.values = std::move(values);
    return c;
}

shard_write write_of(std::vector<std::int64_t> offsets, std::vector<shard_column> columns,
                     std::vector<mvl::testing::truncate_piece> pieces = {}) {
    shard_write w;
    w.message_id = pieces.empty() ? 144 : 145;
    w.shard_start_ms = 1000;
    w.offsets = std::move(offsets);
    w.columns = std::move(columns);
    w.pieces = std::move(pieces);
    return w;
}

std::vector<std::int64_t> ints(const bucket_rows& b, std::int64_t index) {
    std::vector<std::int64_t> out;
    for (const auto& r : mvl::testing::column_rows(b, index)) out.push_back(std::get<std::int64_t>(r.value));
    return out;
}

TEST(BucketRows, WritesMergeIntoOneTimeLineWithTiesInArrivalOrder) {
    bucket_rows b;
    b.merge(write_of({30 * ms, 10 * ms}, {int_column(1, {3, 1})}));
    b.merge(write_of({10 * ms, 20 * ms, 40 * ms}, {int_column(1, {11, 2, 4})}));
    b.merge(write_of({50 * ms}, {int_column(1, {5})}));  // after every kept row: appended
    EXPECT_EQ(ints(b, 1), (std::vector<std::int64_t>{1, 11, 2, 3, 4, 5}));
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(b.times[0], b.times[1]);
    EXPECT_EQ(b.times[0], (mvl::timespec{1, 10 * ms}));
}

TEST(BucketRows, AColumnAWriteDoesNotCarryIsAbsentFromItsRows) {
    bucket_rows b;
    b.merge(write_of({0, 10 * ms}, {int_column(1, {1, 2}), int_column(2, {7, 8}, "w")}));
    b.merge(write_of({5 * ms}, {int_column(1, {3})}));
    EXPECT_EQ(ints(b, 1), (std::vector<std::int64_t>{1, 3, 2}));
    EXPECT_EQ(ints(b, 2), (std::vector<std::int64_t>{7, 8}));
    // The absent cell holds the null marker, for conditions reading the column over every row.
    const auto& w = std::get<std::vector<std::int64_t>>(b.columns.at(2).values);
    EXPECT_EQ(w[1], std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(b.named("w"), &b.columns.at(2));
}

TEST(BucketRows, TruncationRemovesTheCarriedColumnsRowsAndEmptyRowsGo) {
    bucket_rows b;
    b.merge(write_of({0, 10 * ms, 20 * ms}, {int_column(1, {1, 2, 3}), int_column(2, {7, 8, 9}, "w")}));
    // Column 1 is rewritten inside [1.005, 1.015): its row at 1.010 goes, column 2 keeps its own.
    b.merge(write_of({12 * ms}, {int_column(1, {5})}, {{{1, 5 * ms}, {1, 15 * ms}}}));
    EXPECT_EQ(ints(b, 1), (std::vector<std::int64_t>{1, 5, 3}));
    EXPECT_EQ(ints(b, 2), (std::vector<std::int64_t>{7, 8, 9}));
    // Both columns erased at 1.010: that row is gone from the time line.
    EXPECT_EQ(b.erase_column_rows(2, {{{1, 10 * ms}, {1, 11 * ms}}}), 1u);
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(ints(b, 2), (std::vector<std::int64_t>{7, 9}));
}

TEST(BucketRows, ColumnsWrittenApartMeetInOneRowByRankWithinATime) {
    bucket_rows b;
    b.merge(write_of({0, 0, 10 * ms}, {int_column(1, {1, 2, 3})}));
    b.merge(write_of({0, 10 * ms}, {int_column(2, {7, 9}, "w")}));
    b.merge(write_of({0}, {int_column(2, {8}, "w")}));
    b.merge(write_of({0}, {int_column(1, {4})}));  // every row of that time holds column 1: a new row
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(ints(b, 1), (std::vector<std::int64_t>{1, 2, 4, 3}));
    EXPECT_EQ(ints(b, 2), (std::vector<std::int64_t>{7, 8, 9}));
    EXPECT_EQ(b.columns.at(2).present, (std::vector<std::uint8_t>{1, 1, 0, 1}));
}

TEST(BucketRows, WholeRowsGoByPositionNotByTime) {
    bucket_rows b;
    b.merge(write_of({0, 0, 0}, {int_column(1, {1, 2, 3})}));
    b.erase_rows({false, true, false});
    EXPECT_EQ(ints(b, 1), (std::vector<std::int64_t>{1, 3}));
}

TEST(BucketRows, ATableShardColumnWithOtherOffsetsBringsRowsOfItsOwn) {
    shard_write w;
    w.message_id = 128;
    w.shard_start_ms = 1000;
    shard_column a = int_column(1, {1, 2});
    a.offsets = {0, 10 * ms};
    shard_column c = int_column(2, {9}, "w");
    c.offsets = {5 * ms};
    w.columns = {a, c};
    w.offsets = a.offsets;
    bucket_rows b;
    b.merge(w);
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(ints(b, 1), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(ints(b, 2), (std::vector<std::int64_t>{9}));
}

TEST(BucketRows, AsWritesGivesTheSameColumnsBack) {
    bucket_rows b;
    b.name = "..ts.t.bkt.000000000000001000";
    b.merge(write_of({20 * ms, 0}, {int_column(1, {2, 1}), int_column(2, {8, 7}, "w")}));
    b.merge(write_of({30 * ms}, {int_column(1, {3})}));
    const std::vector<shard_write> writes = b.as_writes();
    ASSERT_EQ(writes.size(), 2u);  // rows holding both columns, then the row holding one
    EXPECT_EQ(writes[0].offsets, (std::vector<std::int64_t>{0, 20 * ms}));
    EXPECT_EQ(writes[0].bucket, b.name);
    for (const std::int64_t index : {1, 2})
        EXPECT_EQ(mvl::testing::column_rows(writes, index), mvl::testing::column_rows(b, index)) << index;
}

// A row's offset past its shard's start, and its time back, over the edges of the 64-bit range:
// the offset is the exact difference in nanoseconds cut to its low 64 bits.
TEST(BucketRows, OffsetsAndTimesOfRowsMeetTheExactDifference) {
    struct offset_case {
        std::int64_t start_ms;
        mvl::timespec time;
    };
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const std::vector<offset_case> cases = {
        {1000, {1, 500}},
        {1767312000000, {1767315600, 999'999'999}},
        {0, {-5, 3}},
        {-1500, {-2, 0}},
        {most / 1'000'000, {most / 1'000'000'000, 999'999'999}},
        {-(most / 1'000'000), {most / 1'000'000'000, 0}},  // beyond 64 bits: wraps
        {3'600'000, {0, 0}},
    };
    for (const offset_case& c : cases) {
        const __int128 exact = static_cast<__int128>(c.time.seconds) * 1'000'000'000 + c.time.nanoseconds -
                               static_cast<__int128>(c.start_ms) * 1'000'000;
        const std::int64_t offset = mvl::testing::stored_row_offset(c.start_ms, c.time);
        EXPECT_EQ(offset, static_cast<std::int64_t>(static_cast<std::uint64_t>(exact)))
            << c.start_ms << " " << c.time.seconds;
        if (exact == static_cast<__int128>(offset)) {
            EXPECT_EQ(mvl::testing::stored_row_time(c.start_ms, offset), c.time) << c.start_ms;
        }
    }
}

}  // namespace bucket_rows_test
