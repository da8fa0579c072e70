/*
 * Checks the cutting of time ranges against an in-memory column. The small functions (merging,
 * limits, packing, splitting) are tested by tables of inputs and results; split_ranges_by_size is
 * then run as a whole on column_points, which answers counts from sorted point times and records
 * what it was asked. Calls with type 0 or 2 and a buffer of 4,800 work with a limit of 100 points.
 * Hand-worked cases fix exact batches, and a random test checks the properties that must hold for
 * other data.
 */
#include "tools/replicate/range_sizing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/log_capture.h"
#include "tools/replicate/c_ranges.h"
#include "tools/replicate/replicate_errors.h"
#include "tools/replicate/replicate_testing.h"

namespace mvl::replicate {
namespace {

// Seconds rounded down and nanoseconds from 0, as time points are kept.
mvl::timespec ms(std::int64_t milliseconds) {
    // Division truncates toward zero, so negative remainders need one second less: -2500 ms gives
    // -2 - 1 = -3 s, and the remaining 500 ms become 500,000,000 ns.
    const std::int64_t seconds = milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0);
    return {seconds, (milliseconds - seconds * 1000) * 1'000'000};
}
time_range ms_range(std::int64_t b, std::int64_t e) {
    return {ms(b), ms(e)};
}
time_range s_range(std::int64_t b, std::int64_t e) {
    return {{b, 0}, {e, 0}};
}

// A column of the source as sorted point times; it answers as the count aggregations do and
// remembers every call.
class column_points : public point_counter {
public:
    explicit column_points(std::vector<mvl::timespec> points) : points_(std::move(points)) {
        // The binary searches below need sorted times; equal times are kept and count separately.
        std::sort(points_.begin(), points_.end());
    }
    std::vector<std::uint64_t> count(std::span<const time_range> ranges) override {
        // Recorded before answering, one entry per call, so tests can check both how many calls
        // were made and how many ranges each one held.
        calls.emplace_back(ranges.begin(), ranges.end());
        std::vector<std::uint64_t> out;
        for (const time_range& r : ranges) out.push_back(in(r));
        return out;
    }
    counted_bounds count_with_bounds(std::span<const time_range> ranges) override {
        // Goes through count(), so this call is recorded as well and becomes calls[0]. The front()
        // and back() below need at least one range.
        counted_bounds out{count(ranges), {}, {}};
        const auto first = std::lower_bound(points_.begin(), points_.end(), ranges.front().begin);
        // A first point past the first range does not count: first then stays empty and the range
        // keeps its begin.
        if (first != points_.end() && *first < ranges.front().end) out.first = *first;
        // Finds the first point at or after the end; the one before it is the last point inside,
        // provided it is not before the range's begin.
        const auto last = std::lower_bound(points_.begin(), points_.end(), ranges.back().end);
        if (last != points_.begin() && *std::prev(last) >= ranges.back().begin) out.last = *std::prev(last);
        return out;
    }
    std::uint64_t in(const time_range& r) const {
        // Both searches stop at the first time not below the bound, so a point at begin is counted
        // and a point at end is not.
        return static_cast<std::uint64_t>(std::lower_bound(points_.begin(), points_.end(), r.end) -
                                          std::lower_bound(points_.begin(), points_.end(), r.begin));
    }
    std::vector<std::vector<time_range>> calls;

private:
    std::vector<mvl::timespec> points_;
};

TEST(RangeSizing, MergeRanges) {
    struct row {
        std::vector<time_range> in, out;
    };
    // Touching ranges merge ([10, 20) and [20, 25)), a gap of one second keeps them apart. The row
    // with three ranges needs the sort: [5, 8), [7, 31) and [30, 35) chain into [5, 35).
    const std::vector<row> rows = {
        {{s_range(10, 20), s_range(15, 30)}, {s_range(10, 30)}},
        {{s_range(10, 20), s_range(20, 25)}, {s_range(10, 25)}},
        {{s_range(10, 20), s_range(21, 25)}, {s_range(10, 20), s_range(21, 25)}},
        {{s_range(21, 25), s_range(10, 20)}, {s_range(10, 20), s_range(21, 25)}},
        {{s_range(10, 40), s_range(15, 20)}, {s_range(10, 40)}},  // a range inside keeps the end
        {{s_range(30, 35), s_range(5, 8), s_range(7, 31)}, {s_range(5, 35)}},
        {{}, {}},
    };
    for (const row& r : rows) EXPECT_EQ(merge_ranges(r.in), r.out);
}

TEST(RangeSizing, PointLimits) {
    struct row {
        std::uint64_t buffer;
        std::int32_t type;
        std::uint64_t limit;
    };
    // 4,800 / 2 / 24 and 6,400 / 2 / 32 give 100, and 4,480 / 2 / 224 gives 10. A buffer of 10
    // would give 0 and is raised to 1.
    const std::vector<row> rows = {
        {4'800, 0, 100}, {4'480, 1, 10}, {4'800, 2, 100}, {6'400, 3, 100},
        {4'480, 4, 10},  {4'480, 5, 10}, {4'480, 9, 10},  {10, 0, 1},  // never below one point
        {0, 1, 1},
    };
    for (const row& r : rows) EXPECT_EQ(point_limit(r.buffer, r.type), r.limit) << r.buffer << " " << r.type;
}

TEST(RangeSizing, PackIntoBatches) {
    const std::vector<counted_range> apart = {{s_range(0, 1), 40}, {s_range(2, 3), 50}, {s_range(4, 5), 30}};
    EXPECT_EQ(pack_ranges_into_batches(apart, 100),
              (std::vector<std::vector<time_range>>{{s_range(0, 1), s_range(2, 3)}, {s_range(4, 5)}}));
    // Touching leaves of one batch become one range; a leaf over the limit gets a batch alone.
    const std::vector<counted_range> touching = {{s_range(0, 1), 10},
                                                 {s_range(1, 2), 10},
                                                 {s_range(2, 3), 500},
                                                 {s_range(3, 4), 0},
                                                 {s_range(5, 6), 1}};
    EXPECT_EQ(pack_ranges_into_batches(touching, 100),
              (std::vector<std::vector<time_range>>{
                  {s_range(0, 2)}, {s_range(2, 3)}, {s_range(3, 4), s_range(5, 6)}}));
    EXPECT_TRUE(pack_ranges_into_batches({}, 100).empty());
}

TEST(RangeSizing, SplitCrowdedRange) {
    struct row {
        const char* what;
        time_range range;
        std::int64_t shard_ms;
        std::uint64_t parts;
        std::vector<time_range> pieces;
    };
    // Steps are the length over the parts, rounded down. In "one boundary per step" the step is
    // 1,000 ms over 500 ms shards, so the boundaries at 500 and 1500 are passed over. In "before
    // 1970" the step is 325 ms: -2175 rounds down to -3000, before the range, while -1850 gives
    // the cut at -2000.
    const std::vector<row> rows = {
        {"inside a shard",
         ms_range(1'000, 1'400),
         3'600'000,
         4,
         {ms_range(1'000, 1'100), ms_range(1'100, 1'200), ms_range(1'200, 1'300), ms_range(1'300, 1'400)}},
        {"last piece ends at the end",
         ms_range(0, 10),
         3'600'000,
         4,
         {ms_range(0, 2), ms_range(2, 4), ms_range(4, 6), ms_range(6, 8), ms_range(8, 10)}},
        {"two shard boundaries",
         ms_range(500, 2'500),
         1'000,
         4,
         {ms_range(500, 1'000), ms_range(1'000, 2'000), ms_range(2'000, 2'500)}},
        {"one boundary per step",
         ms_range(0, 4'000),
         500,
         4,
         {ms_range(0, 1'000), ms_range(1'000, 2'000), ms_range(2'000, 3'000), ms_range(3'000, 4'000)}},
        {"within a millisecond", {{5, 100}, {5, 900}}, 1'000, 4, {{{5, 100}, {5, 900}}}},
        {"before 1970 pieces end on the shard starts at or before the steps",
         ms_range(-2'500, -1'200),
         1'000,
         4,
         {ms_range(-2'500, -2'000), ms_range(-2'000, -1'200)}},
        {"boundary within the last step",
         ms_range(59'000, 60'001),
         1'000,
         6,
         {ms_range(59'000, 60'000), ms_range(60'000, 60'001)}},
    };
    for (const row& r : rows)
        EXPECT_EQ(split_crowded_range(r.range, r.shard_ms, r.parts), r.pieces) << r.what;

    // A begin off the millisecond grid keeps its nanoseconds; the steps are added to it.
    const time_range odd{{1, 250}, {1, 4'000'250}};
    EXPECT_EQ(split_crowded_range(odd, 3'600'000, 4),
              (std::vector<time_range>{{{1, 250}, {1, 1'000'250}},
                                       {{1, 1'000'250}, {1, 2'000'250}},
                                       {{1, 2'000'250}, {1, 3'000'250}},
                                       {{1, 3'000'250}, {1, 4'000'250}}}));
}

TEST(RangeSizing, CrowdedTenMillisecondsBecomeTenPieces) {
    mvl::testing::log_capture log;
    std::vector<mvl::timespec> points;
    for (int i = 0; i < 1'000; ++i) points.push_back({100, i * 10'000});  // 100 points a millisecond
    column_points column(points);
    const time_range range = ms_range(100'000, 100'010);
    // 1,000 points over a limit of 100 ask for 20 parts, but the narrowed range spans only 9 whole
    // milliseconds, so the step falls to 0 and is raised to 1 ms with the warning. Each piece then
    // holds exactly 100 points, which is not crowded, and two of them would exceed a batch.
    const auto batches = split_ranges_by_size(column, {&range, 1}, {0, 3'600'000, 4'800});
    std::vector<std::vector<time_range>> expected;
    for (int i = 0; i < 10; ++i) expected.push_back({ms_range(100'000 + i, 100'001 + i)});
    // The first range begins at the first point and ends 1 ns after the last.
    expected.front().front().begin = {100, 0};
    expected.back().back().end = {100, 9'990'001};
    EXPECT_EQ(batches, expected);
    // One call for the merged range with its bounds and one for the ten new pieces; asking piece
    // by piece would show up here as more calls.
    ASSERT_EQ(column.calls.size(), 2u);
    EXPECT_EQ(column.calls[1].size(), 10u);
    EXPECT_EQ(log.count("3 Lots of data in small range (1970-01-01T00:01:40.000000000, "
                        "1970-01-01T00:01:40.009990001). Trying to split it by milliseconds...\n"),
              1u);
}

TEST(RangeSizing, PiecesThatCannotBeCutStayWhole) {
    // 500 points at one instant, and 300 more within one millisecond: no cut can make them fit.
    std::vector<mvl::timespec> points(500, mvl::timespec{50, 0});
    for (int i = 0; i < 300; ++i) points.push_back({60, 1'000 + i});
    column_points column(points);
    const std::vector<time_range> ranges = {s_range(0, 55), s_range(58, 70)};
    // The first range is narrowed to [50 s, 55 s) and cut at the shard starts. Its crowded second
    // is then cut by 100 ms, 10 ms and 1 ms, each time in 10 parts, until the last cut gives the
    // millisecond back unchanged and it is marked whole. The empty pieces after it join into one
    // range again.
    const auto batches = split_ranges_by_size(column, ranges, {0, 1'000, 4'800});
    // The instant keeps its millisecond; the 300 points end in a piece of their own, cut from
    // [59 s, 60 s + 1300 ns) at the shard boundary that no step of that range reaches.
    EXPECT_EQ(batches,
              (std::vector<std::vector<time_range>>{{ms_range(50'000, 50'001)},
                                                    {ms_range(50'001, 55'000), ms_range(58'000, 60'000)},
                                                    {{{60, 0}, {60, 1'300}}}}));
}

TEST(RangeSizing, BatchesCoverEveryPointWithinTheLimit) {
    // The fixed seed and the plain remainders, in place of library distributions, give the same
    // data on each run and platform.
    std::mt19937_64 random(77);
    for (int round = 0; round < 20; ++round) {
        std::vector<mvl::timespec> points;
        const int n = static_cast<int>(random() % 3'000);
        for (int i = 0; i < n; ++i)
            points.push_back({static_cast<std::int64_t>(random() % 20'000) - 10'000,
                              static_cast<std::int64_t>(random() % 1'000'000'000)});
        column_points column(points);
        std::vector<time_range> ranges;
        for (int i = 0; i < 5; ++i) {
            const auto b = static_cast<std::int64_t>(random() % 20'000) - 10'000;
            // The length may be 0, so empty ranges are part of the input too.
            ranges.push_back({{b, 0}, {b + static_cast<std::int64_t>(random() % 8'000), 0}});
        }
        // The five random ranges may miss points; the final comparison of covered with n relies on
        // this one to take in the rest.
        ranges.push_back(whole_time_line);
        const std::int64_t shard_ms = 1 + static_cast<std::int64_t>(random() % 5'000'000);
        const auto batches = split_ranges_by_size(column, ranges, {2, shard_ms, 4'800});

        std::uint64_t covered = 0;
        // Kept across batches, so order and overlap are also checked between the last range of one
        // batch and the first of the next.
        const time_range* previous = nullptr;
        for (const auto& batch : batches) {
            std::uint64_t in_batch = 0;
            for (const time_range& r : batch) {
                if (previous) {
                    EXPECT_LE(previous->end, r.begin) << "round " << round;
                }
                EXPECT_LT(r.begin, r.end) << "round " << round;
                previous = &r;
                in_batch += column.in(r);
            }
            // This holds only because the points are sparse: under 3,000 over 20,000 seconds, so
            // no single millisecond holds more than 100. Denser data could leave a whole piece
            // over the limit.
            EXPECT_LE(in_batch, 100u) << "round " << round;
            covered += in_batch;
        }
        EXPECT_EQ(covered, static_cast<std::uint64_t>(n)) << "round " << round;
    }
}

// Answers with the wrong number of counts: two from count_with_bounds, none from count.
class miscounting : public point_counter {
public:
    std::vector<std::uint64_t> count(std::span<const time_range>) override { return {}; }
    counted_bounds count_with_bounds(std::span<const time_range>) override { return {{1, 2}, {}, {}}; }
};

TEST(RangeSizing, EdgesOfTheCall) {
    // The only point lies at 5 s, outside the range [10, 20) used below.
    column_points column({{5, 0}});
    EXPECT_TRUE(split_ranges_by_size(column, {}, {0, 1'000, 4'800}).empty());
    // With nothing to size, the source must not be asked at all.
    EXPECT_TRUE(column.calls.empty());
    // A column without points in the range keeps the range as it was given.
    const time_range empty = s_range(10, 20);
    EXPECT_EQ(split_ranges_by_size(column, {&empty, 1}, {0, 1'000, 4'800}),
              (std::vector<std::vector<time_range>>{{empty}}));
    miscounting wrong;
    // One range is asked and two counts come back, so the check on the first level already throws.
    EXPECT_THROW(split_ranges_by_size(wrong, {&empty, 1}, {0, 1'000, 4'800}), replicate_error);
}

}  // namespace
}  // namespace mvl::replicate
