// The write rules that need no cluster: which points a stored column takes and the ranges a
// truncating write sends.
#include "client/api/column_writes.h"

#include <gtest/gtest.h>

namespace {

// Pins the rules of column writes down with small fixed inputs. accepts_points is checked pair by
// pair, normalised_ranges by the bounds it returns, and rows_of by the texts and timestamps it
// leaves for blob points.
TEST(AcceptsPoints, BlobAndStringMeetStringsGoToSymbolsNothingElseMixes) {
    struct accept_case {
        std::uint8_t stored;
        int call;
        bool accepted;
    };
    // Types 1 and 4 accept each other, while stored type 5 takes string points but refuses blobs.
    const accept_case cases[] = {
        {0, 0, true},  {2, 2, true},  {3, 3, true},  {1, 4, true},  {4, 1, true},  {5, 4, true},
        {5, 1, false}, {0, 2, false}, {2, 0, false}, {3, 2, false}, {4, 0, false}, {1, 3, false},
    };
    for (const accept_case& c : cases)
        EXPECT_EQ(mvl::api::accepts_points(c.stored, c.call), c.accepted) << int(c.stored) << " " << c.call;
}

mvl_ts_range r(std::int64_t b, std::int64_t e) {
    return {{b, 0}, {e, 0}};
}

TEST(NormalisedRanges, SortedMergedAndWithoutEmptyOnes) {
    // 1-3, 2-5 and 5-6 overlap or touch and become 1-6; 7-7 is empty and vanishes; 8-9 and 10-12
    // have a gap between them and stay apart.
    const std::vector<mvl_ts_range> in = {r(8, 9), r(1, 3), r(2, 5), r(5, 6), r(7, 7), r(10, 12), r(11, 11)};
    const std::vector<mvl_ts_range> out = mvl::api::normalised_ranges(in);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].begin.tv_sec, 1);
    EXPECT_EQ(out[0].end.tv_sec, 6);
    EXPECT_EQ(out[1].begin.tv_sec, 8);
    EXPECT_EQ(out[1].end.tv_sec, 9);
    EXPECT_EQ(out[2].begin.tv_sec, 10);
    EXPECT_EQ(out[2].end.tv_sec, 12);
    // Nanoseconds order ranges within one second.
    const std::vector<mvl_ts_range> fine = {{{1, 500}, {1, 900}}, {{1, 100}, {1, 400}}};
    // 500-900 comes first in the input, so finding 100 in front proves the sort looks at
    // nanoseconds.
    const auto kept = mvl::api::normalised_ranges(fine);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].begin.tv_nsec, 100);
}

TEST(PointRows, TimestampsAndValuesInTheGivenOrder) {
    // The null text must still take a row, or texts and timestamps would no longer line up.
    const mvl_ts_blob_point blobs[] = {{{2, 0}, "xy", 2}, {{1, 5}, nullptr, 0}};
    const mvl::api::point_rows rows = mvl::api::rows_of(std::span(blobs));
    EXPECT_EQ(rows.type, MVL_TS_COLUMN_BLOB);
    ASSERT_EQ(rows.texts.size(), 2u);
    EXPECT_EQ(rows.timestamps[1].tv_nsec, 5);
    EXPECT_EQ(std::string(rows.texts[0].data, rows.texts[0].length), "xy");
    EXPECT_EQ(rows.texts[1].length, 0u);
}

}  // namespace
