/*
 * Checks the time arithmetic, rebasing, merging, stamping and moving of bucket selections. Most
 * records are built from a base time, a list of offsets and the positions of the selected rows.
 * Expected values are written out as numbers, so a change in rounding, tie-breaking or stamp
 * handling shows up as a differing row.
 */
#include "query/planner/bucket_selection.h"

#include <gtest/gtest.h>

#include "query/planner/planner_testing.h"

namespace {

using namespace mvl::query;
using namespace mvl::query::testing;

// Base 1000 ms is one second: an offset of -1 ns borrows from it and gives 0 s and 999,999,999 ns,
// while 5,000,000,000 ns adds five seconds to give 6 s.
TEST(BucketSelection, TimestampOfARowSplitsTheNanosecondCount) {
    const auto b = bucket(1000, {-1, 5'000'000'000, 7}, {});
    EXPECT_EQ(timestamp_at(b, 0), (mvl::timespec{0, 999'999'999}));
    EXPECT_EQ(timestamp_at(b, 1), (mvl::timespec{6, 0}));
    EXPECT_EQ(timestamp_at(b, 2), (mvl::timespec{1, 7}));
    EXPECT_EQ(timestamp_at(b, 3), (mvl::timespec{0, 0}));  // past the offsets
}

// Nanoseconds must stay in [0, 1e9) for negative times too, so the seconds round down: -1000 ms
// and -1 ns is -1.000000001 s, written as -2 s plus 999,999,999 ns. The pair ending in 775,807 and
// 775,808 stands on either side of the largest signed 64-bit nanosecond count.
TEST(BucketSelection, TimestampsBeforeTheEpochAreFlooredAndFarOnesKeepTheirPlace) {
    struct floor_case {
        std::int64_t base_ms, offset_ns;
        mvl::timespec expected;
    };
    const floor_case cases[] = {
        {0, -1, {-1, 999'999'999}},
        {-1, 0, {-1, 999'000'000}},
        {0, -1'000'000'000, {-1, 0}},
        {-1000, -1, {-2, 999'999'999}},
        {0, 0, {0, 0}},
        // 64 bits of nanoseconds end at 2262-04-11T23:47:16.854775807; a base names far more.
        {9'223'372'036'854, 775'807, {9'223'372'036, 854'775'807}},
        {9'223'372'036'854, 775'808, {9'223'372'036, 854'775'808}},
        {10'413'792'000'000, 3'600'000'000'001, {10'413'795'600, 1}},               // 2300-01-01T01:00
        {253'402'214'400'000, 86'399'999'999'999, {253'402'300'799, 999'999'999}},  // 9999-12-31
        {-62'198'755'200'000, -1, {-62'198'755'201, 999'999'999}},                  // before year 0
        {-1000, 500'000'000, {-1, 500'000'000}},                                    // 1969-12-31T23:59:59.5
    };
    for (const auto& c : cases)
        EXPECT_EQ(timestamp_at(bucket(c.base_ms, {c.offset_ns}, {}), 0), c.expected)
            << c.base_ms << " ms + " << c.offset_ns << " ns";
}

// Moving the base 1000 ms later takes 1,000,000,000 ns off each offset, so -3 becomes
// -1,000,000,003 and the time stamps agree. Rebasing to the same base returns the offsets
// unchanged.
TEST(BucketSelection, RebaseKeepsEveryTimeStamp) {
    const auto b = bucket(1000, {5'000'000, -3}, {1});
    const auto moved = bucket_selection::rebase(b, 2000);
    EXPECT_EQ(moved.base_time, 2000);
    EXPECT_EQ(moved.row_offsets, (std::vector<std::int64_t>{-995'000'000, -1'000'000'003}));
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(timestamp_at(moved, i), timestamp_at(b, i));
    EXPECT_EQ(moved.selection_words, b.selection_words);
    EXPECT_EQ(bucket_selection::rebase(b, 1000).row_offsets, b.row_offsets);
}

// In the first case both sides hold 20, unselected in `into` and selected in `other`; it stays
// unselected, leaving result rows 0 and 2. In the repeated case only the second 10 is selected, so
// dropping it leaves no selected row.
TEST(BucketSelection, MergeRowsUnitesByOffsetAndTheFirstBitWins) {
    struct merge_case {
        const char* name;
        std::vector<std::int64_t> into, other;
        std::initializer_list<std::size_t> into_bits, other_bits;
        std::vector<std::int64_t> offsets;
        std::vector<std::size_t> selected;
    };
    const merge_case cases[] = {
        {"sorted", {10, 20}, {20, 30}, {0}, {0, 1}, {10, 20, 30}, {0, 2}},
        {"unsorted input", {30, 10}, {20, 10}, {1}, {0, 1}, {10, 20, 30}, {0, 1}},
        {"a repeated offset keeps its first row", {10, 10}, {}, {1}, {}, {10}, {}},
        {"into empty", {}, {5, 6}, {}, {1}, {5, 6}, {1}},
    };
    for (const auto& c : cases) {
        auto into = bucket(7, c.into, c.into_bits);
        // Merging does not touch the byte buffer, so its three bytes must still be there
        // afterwards.
        into.data = mvl::buffer("abc", 3);
        bucket_selection::merge_rows(into, bucket(7, c.other, c.other_bits));
        EXPECT_EQ(into.row_offsets, c.offsets) << c.name;
        EXPECT_EQ(into.row_count, c.offsets.size()) << c.name;
        EXPECT_EQ(into.selection_words.size(), words_for_rows(c.offsets.size())) << c.name;
        EXPECT_EQ(selected_rows(into), c.selected) << c.name;
        EXPECT_EQ(into.data.size(), 3u) << c.name;
    }
}

// Interleaving 50 even and 50 odd offsets gives 0 to 99, so each result row equals its offset.
// Even row 49 becomes 98, and odd rows 0 and 49 become 1 and 99. Rows 98 and 99 fall into the
// second word, as bits 34 and 35.
TEST(BucketSelection, MergeRowsBuildsWordsPastTheFirst) {
    std::vector<std::int64_t> evens, odds;
    for (std::int64_t i = 0; i < 50; ++i) {
        evens.push_back(2 * i);
        odds.push_back(2 * i + 1);
    }
    auto into = bucket(0, evens, {49});
    bucket_selection::merge_rows(into, bucket(0, odds, {0, 49}));
    ASSERT_EQ(into.row_count, 100u);
    EXPECT_EQ(into.selection_words.size(), 2u);
    EXPECT_EQ(selected_rows(into), (std::vector<std::size_t>{1, 98, 99}));
}

// The selected rows differ between several of these records on purpose: same_rows() compares base
// time and offsets, not the selection bits.
TEST(BucketSelection, SameRowsFromOneStampOrEqualOffsetsAndChangedOffsetsLoseTheStamp) {
    auto fetched = bucket(5, {30, 10, 20}, {0});
    fetched.stamp_offsets();
    auto other_stamp = bucket(5, {30, 10, 20}, {1});
    other_stamp.stamp_offsets();
    auto later_base = fetched;
    later_base.base_time = 6;
    // Rebuilding the offsets in ascending order keeps their count: only the dropped stamp tells.
    auto sorted = fetched;
    bucket_selection::merge_rows(sorted, bucket(5, {}, {}));
    // A moved-from record filled again with rows of its own.
    auto source = fetched;
    // The move leaves base_time in the source and clears its stamp. Refilled with three offsets,
    // the source matches `fetched` in base and count, so a stamp left behind would make them look
    // equal.
    const bucket_selection moved(std::move(source));
    source.row_offsets = {1, 2, 3};  // NOLINT(bugprone-use-after-move): the reuse is the point
    source.row_count = 3;
    struct rows_case {
        const char* name;
        bucket_selection other;
        bool same;
    };
    const rows_case cases[] = {
        {"a copy of one fetch", from_same_fetch(fetched, {2}), true},
        {"equal offsets, another stamp", other_stamp, true},
        {"equal offsets, no stamp", bucket(5, {30, 10, 20}, {}), true},
        {"other offsets, no stamp", bucket(5, {30, 10, 21}, {}), false},
        {"one stamp, another base time", later_base, false},
        {"offsets sorted by merge_rows", sorted, false},
        {"a refilled moved-from record", source, false},
        {"the moved-to record", moved, true},
    };
    // Asked both ways round, as the answer must not depend on which record comes first.
    for (const auto& c : cases) {
        EXPECT_EQ(same_rows(fetched, c.other), c.same) << c.name;
        EXPECT_EQ(same_rows(c.other, fetched), c.same) << c.name;
    }
    // A real change of base drops the stamp; rebasing to the current base 5 is a plain copy and
    // keeps it.
    EXPECT_EQ(bucket_selection::rebase(fetched, 4).offsets_identity, 0u);
    EXPECT_EQ(bucket_selection::rebase(fetched, 5).offsets_identity, fetched.offsets_identity);
}

// Copying leaves the source's row count alone, while move construction and move assignment both
// set it to zero. The defaulted moves would copy the integer and leave a count without offsets.
TEST(BucketSelection, MoveLeavesNoRowsBehind) {
    auto b = bucket(3, {1, 2}, {0});
    bucket_selection copy(b);
    EXPECT_EQ(copy.row_count, 2u);
    EXPECT_EQ(b.row_count, 2u);
    bucket_selection moved(std::move(b));
    EXPECT_EQ(moved.row_count, 2u);
    EXPECT_EQ(b.row_count, 0u);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    copy = std::move(moved);
    EXPECT_EQ(moved.row_count, 0u);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(copy.row_offsets, (std::vector<std::int64_t>{1, 2}));
}

}  // namespace
