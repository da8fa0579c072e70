/*
 * Checks the shard grouping from single keys up to whole record lists. Keys are compared with
 * positions worked out by hand, then counting and grouping run over the same small row sets, and
 * the ordered lookup and the record preparation are also driven directly. Each test builds its own
 * rows and lists, so no state passes between tests and they can run in any order.
 */
#include "client/wire/shard_rows.h"

#include <gtest/gtest.h>

#include <limits>

namespace mvl::query {
namespace {

TEST(ShardKey, StartAndOffsetTruncateTowardZero) {
    struct key_case {
        mvl::timespec t;
        std::int64_t duration;
        shard_position expected;
    };
    // For {-1, 500'000'000} at 1000 ms the time is -1000 + 500 = -500 ms; -500 / 1000 truncates to
    // shard 0 and the remainder -500 becomes the offset -500'000'000 ns, where rounding down would
    // give start -1000. The case ending in 123 ns pins that the part below a millisecond survives
    // in the offset.
    const key_case cases[] = {
        {{10, 500'000'000}, 1000, {10'000, 500'000'000}},
        {{10, 500'000'123}, 1000, {10'000, 500'000'123}},
        {{86'399, 999'999'999}, 86'400'000, {0, 86'399'999'999'999}},
        {{86'400, 0}, 86'400'000, {86'400'000, 0}},
        {{-1, 0}, 1000, {-1000, 0}},
        {{-1, 500'000'000}, 1000, {0, -500'000'000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.t.seconds) + "." + std::to_string(c.t.nanoseconds));
        EXPECT_EQ(shard_key(c.t, &c.duration), c.expected);
    }
}

TEST(ShardRows, CountsAndGroupsInShardOrder) {
    const std::int64_t duration = 1000;
    const timestamped_row<double> rows[] = {
        {{5, 0}, 1.5},            // shard 5000
        {{1, 250'000'000}, 2.5},  // shard 1000
        {{5, 999'000'000}, 3.5},  // shard 5000
        {{1, 0}, 4.5},            // shard 1000
        {{2, 0}, 5.5},            // shard 2000
    };
    // Counts are looked up by key below, since the hash map promises no order.
    const shard_row_counts counts = count_rows_per_shard(rows, std::size(rows), &duration);
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts.at(5000), 2u);
    EXPECT_EQ(counts.at(1000), 2u);
    EXPECT_EQ(counts.at(2000), 1u);

    const auto groups = group_rows_by_shard(rows, std::size(rows), &duration);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].start_ms, 1000);
    // Rows keep their input order inside a group: 250'000'000 came before 0, so offsets are not
    // sorted by time, and offsets[i] belongs to values[i].
    EXPECT_EQ(groups[0].offsets, (std::vector<std::int64_t>{250'000'000, 0}));
    EXPECT_EQ(groups[0].values, (std::vector<double>{2.5, 4.5}));
    EXPECT_EQ(groups[1].start_ms, 2000);
    EXPECT_EQ(groups[1].values, (std::vector<double>{5.5}));
    EXPECT_EQ(groups[2].start_ms, 5000);
    EXPECT_EQ(groups[2].offsets, (std::vector<std::int64_t>{0, 999'000'000}));
    EXPECT_EQ(groups[2].values, (std::vector<double>{1.5, 3.5}));
    for (const auto& g : groups) EXPECT_EQ(g.duration_ms, duration);
}

TEST(ShardRows, TimestampRowsAndEmptyInput) {
    const std::int64_t duration = 60'000;
    // 61 s is 61'000 ms: shard 60'000 with 1'000 ms left over, an offset of 1'000'000'000 ns. 59 s
    // falls in shard 0, which comes out first although its row is second.
    const timestamped_row<mvl::timespec> rows[] = {{{61, 0}, {7, 8}}, {{59, 0}, {9, 10}}};
    const auto groups = group_rows_by_shard(rows, std::size(rows), &duration);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].start_ms, 0);
    EXPECT_EQ(groups[0].values[0], (mvl::timespec{9, 10}));
    EXPECT_EQ(groups[1].start_ms, 60'000);
    EXPECT_EQ(groups[1].offsets[0], 1'000'000'000);

    // With a count of 0 no row is read, so the pointer may be null; the value type is named
    // because nullptr cannot deduce it.
    EXPECT_TRUE(count_rows_per_shard<double>(nullptr, 0, &duration).empty());
    EXPECT_TRUE(group_rows_by_shard<double>(nullptr, 0, &duration).empty());
}

TEST(ShardRows, RefusesDurationsThatAreNotPositive) {
    const timestamped_row<double> rows[] = {{{std::numeric_limits<std::int64_t>::min() / 1000, 0}, 1.0},
                                            {{-9'223'372'036'854'776, -808'000'000}, 2.0}};
    for (const std::int64_t duration :
         {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-1000}, std::numeric_limits<std::int64_t>::min()}) {
        SCOPED_TRACE(duration);
        EXPECT_THROW(count_rows_per_shard(rows, std::size(rows), &duration), std::invalid_argument);
        EXPECT_THROW(group_rows_by_shard(rows, std::size(rows), &duration), std::invalid_argument);
        // The duration is checked before the rows are looked at, so even an empty input throws.
        EXPECT_THROW(group_rows_by_shard<double>(nullptr, 0, &duration), std::invalid_argument);
    }
}

TEST(ShardRows, FindInsertsAtOrderedPositionOnce) {
    std::vector<shard_rows<std::int64_t>> groups;
    find_shard_rows(groups, 10, {30, 0});
    find_shard_rows(groups, 10, {10, 0});
    // Taken after the last insertion, so the pointer still holds for the comparison below.
    shard_rows<std::int64_t>* twenty = find_shard_rows(groups, 10, {20, 0});
    twenty->values.push_back(1);
    // The offset 5 plays no part in the search: start 20 is found and nothing is inserted.
    EXPECT_EQ(find_shard_rows(groups, 10, {20, 5}), twenty);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].start_ms, 10);
    EXPECT_EQ(groups[1].start_ms, 20);
    EXPECT_EQ(groups[2].start_ms, 30);
    EXPECT_TRUE(groups[2].offsets.empty());
}

}  // namespace
}  // namespace mvl::query

TEST(ShardRecords, OrderedByStartWithRoomForEachCount) {
    using counts = mvl::query::shard_row_counts;
    // Both insertion orders must give the same list: start 0 with 3 rows, then 86400000 with 5.
    for (const auto& order :
         {std::vector<std::int64_t>{86400000, 0}, std::vector<std::int64_t>{0, 86400000}}) {
        counts c;
        for (std::int64_t start : order) c[start] = start == 0 ? 3 : 5;
        std::vector<mvl::query::shard_rows<double>> records;
        mvl::query::make_shard_records(records, c, 86400000);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].start_ms, 0);
        EXPECT_EQ(records[1].start_ms, 86400000);
        EXPECT_EQ(records[0].duration_ms, 86400000);
        // reserve may give more room than asked for, hence "at least".
        EXPECT_GE(records[0].values.capacity(), 3u);
        EXPECT_GE(records[1].offsets.capacity(), 5u);
        EXPECT_TRUE(records[0].values.empty() && records[1].offsets.empty());
    }
    // A start already listed keeps its record and its rows.
    std::vector<mvl::query::shard_rows<std::int64_t>> records(1);
    // start_ms stays at its default 0, which makes this the record of start 0.
    records[0].duration_ms = 10;
    records[0].offsets = {7};
    records[0].values = {70};
    counts c;
    c[0] = 2;
    // -10 sorts before 0, so the existing record shifts to index 1 and must take its rows along.
    c[-10] = 1;
    mvl::query::make_shard_records(records, c, 10);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].start_ms, -10);
    EXPECT_EQ(records[1].values, std::vector<std::int64_t>{70});
}
