/*
 * Checks the bucket functions against expected starts and ends written out as literals. The larger
 * tests are tables of cases run in a loop under SCOPED_TRACE, so a failure names its case. The
 * floored buckets and the calendar steps come first, then the buckets cut from ranges, the lookup
 * of a range by time, and the durations that return early or throw.
 */
#include "query/execution/bucket_times.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "runtime/time/calendar_testing.h"

namespace mvl::query {
namespace {

using time::testing::at;

// Arguments follow the order of the duration's fields, calendar before clock: of(0, 3, 0, 0) is
// three months and of(0, 0, 0, 3600) is one hour.
time::duration of(std::int32_t years, std::int32_t months, std::int32_t days, std::int64_t seconds,
                  std::int64_t nanoseconds = 0) {
    return {years, months, days, seconds, nanoseconds};
}

// Adds field by field and carries nothing, so the nanoseconds of the sum have to stay below one
// second for the result to be a normal time.
mvl::timespec later(mvl::timespec t, std::int64_t seconds, std::int64_t nanoseconds = 0) {
    return {t.seconds + seconds, t.nanoseconds + nanoseconds};
}

struct bucket_case {
    const char* name;
    mvl::timespec time;
    time::duration duration;
    mvl::timespec start;
    mvl::timespec end;
};

TEST(BucketTimes, RowsFallIntoTheBucketThatHoldsThem) {
    // Day steps are counted from 1970-01-01, not from a weekday: 1969-12-31 is day -1, which
    // floors to -7 for seven days, so its bucket starts on 1969-12-25. The cases before 1970 would
    // fail if any division rounded toward zero.
    const std::vector<bucket_case> cases = {
        {"one month", at(2024, 1, 31, 10), of(0, 1, 0, 0), at(2024, 1, 1), at(2024, 2, 1)},
        {"one day before 1970", at(1969, 12, 31, 12), of(0, 0, 1, 0), at(1969, 12, 31), at(1970, 1, 1)},
        {"one minute before 1970", {-30, 0}, of(0, 0, 0, 60), {-60, 0}, {0, 0}},
        {"one second, nanoseconds below zero", {0, -1}, of(0, 0, 0, 1), {-1, 0}, {0, 0}},
        {"quarter", at(2023, 11, 15), of(0, 3, 0, 0), at(2023, 10, 1), at(2024, 1, 1)},
        {"quarter before year 1970", at(1969, 2, 3), of(0, 3, 0, 0), at(1969, 1, 1), at(1969, 4, 1)},
        {"year", at(2021, 7, 4, 9), of(1, 0, 0, 0), at(2021, 1, 1), at(2022, 1, 1)},
        {"seven days", at(1970, 1, 9, 1), of(0, 0, 7, 0), at(1970, 1, 8), at(1970, 1, 15)},
        {"seven days before 1970", at(1969, 12, 31, 1), of(0, 0, 7, 0), at(1969, 12, 25), at(1970, 1, 1)},
        {"250 ms", {10, 600'000'000}, of(0, 0, 0, 0, 250'000'000), {10, 500'000'000}, {10, 750'000'000}},
        {"on the boundary", at(2024, 3, 1), of(0, 1, 0, 0), at(2024, 3, 1), at(2024, 4, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const mvl::timespec start = floor_to_duration(c.time, c.duration);
        EXPECT_EQ(start, c.start);
        // The end is taken from the computed start, not from the row's time, so the two functions
        // are checked as the pair that range_bucket uses.
        EXPECT_EQ(bucket_end(start, c.duration), c.end);
    }
}

TEST(BucketTimes, EndsStepTheCalendarFirstAndTheClockLast) {
    // The day of the month is kept through months; days then roll over.
    EXPECT_EQ(bucket_end(at(2021, 1, 31), of(0, 1, 0, 0)), at(2021, 3, 3));
    // The month goes first, to 2022-01-15, and the day after it.
    EXPECT_EQ(bucket_end(at(2021, 12, 15), of(0, 1, 1, 0)), at(2022, 1, 16));
    EXPECT_EQ(bucket_end(at(2021, 3, 1, 23), of(0, 0, 0, 3600)), at(2021, 3, 2));
    // 900 ms plus 200 ms is 1,100 ms, so one second is carried and 100 ms stay.
    EXPECT_EQ(bucket_end({5, 900'000'000}, of(0, 0, 0, 0, 200'000'000)), (mvl::timespec{6, 100'000'000}));
}

TEST(BucketTimes, RangeBucketsStartAtTheRangesBeginAndEndAtItsEnd) {
    // Two ranges off every multiple: 00:01:40 to 02:48:20, and 05:00:07 to 05:10:00.
    const std::vector<time::interval> ranges = {
        {later(at(2021, 1, 1, 0, 1), 40), later(at(2021, 1, 1, 2, 48), 20)},
        {later(at(2021, 1, 1, 5, 0), 7), at(2021, 1, 1, 5, 10)}};
    // The starts are offsets from a range's begin. In the second range 05:00:07 plus 7 min is
    // 05:07:07, and the next step, 05:14:07, passes the end, so the bucket is clipped to 05:10:00.
    // With 700 ms steps, 1.5 s after the begin lies between 1.4 s and 2.1 s. One day is longer
    // than the first range, which becomes a single bucket. The time between the ranges falls back
    // to the plain hour, 03:00 to 04:00.
    const struct {
        const char* name;
        mvl::timespec time;
        time::duration duration;
        mvl::timespec start;
        mvl::timespec end;
    } cases[] = {
        {"first hour", at(2021, 1, 1, 0, 30), of(0, 0, 0, 3600), ranges[0].begin,
         later(at(2021, 1, 1, 1, 1), 40)},
        {"last hour clipped", at(2021, 1, 1, 2, 48), of(0, 0, 0, 3600), later(at(2021, 1, 1, 2, 1), 40),
         ranges[0].end},
        {"30 s on a bucket's start", later(at(2021, 1, 1, 0, 2), 10), of(0, 0, 0, 30),
         later(at(2021, 1, 1, 0, 2), 10), later(at(2021, 1, 1, 0, 2), 40)},
        {"7 min", at(2021, 1, 1, 0, 20), of(0, 0, 0, 420), later(at(2021, 1, 1, 0, 15), 40),
         later(at(2021, 1, 1, 0, 22), 40)},
        {"second range", at(2021, 1, 1, 5, 9), of(0, 0, 0, 420), later(at(2021, 1, 1, 5, 7), 7),
         ranges[1].end},
        {"nanoseconds", later(ranges[1].begin, 1, 500'000'000), of(0, 0, 0, 0, 700'000'000),
         later(ranges[1].begin, 1, 400'000'000), later(ranges[1].begin, 2, 100'000'000)},
        {"one day", at(2021, 1, 1, 1, 0), of(0, 0, 1, 0), ranges[0].begin, ranges[0].end},
        {"between the ranges", at(2021, 1, 1, 3, 30), of(0, 0, 0, 3600), at(2021, 1, 1, 3, 0),
         at(2021, 1, 1, 4, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const time::interval bucket = range_bucket(c.time, ranges, c.duration);
        EXPECT_EQ(bucket.begin, c.start);
        EXPECT_EQ(bucket.end, c.end);
    }
}

// A range is half open: its begin gives the range, its end gives null, and the last nanosecond
// before the end is still inside.
TEST(BucketTimes, TheRangeHoldingATimeIncludesItsBeginAndNotItsEnd) {
    const std::vector<time::interval> ranges = {{at(2021, 1, 1, 0), at(2021, 1, 1, 1)},
                                                {at(2021, 1, 1, 2), at(2021, 1, 1, 3)}};
    const struct {
        const char* name;
        mvl::timespec time;
        const time::interval* range;
    } cases[] = {
        {"before every range", later(at(2021, 1, 1, 0), -1), nullptr},
        {"first begin", at(2021, 1, 1, 0), &ranges[0]},
        {"inside the first", at(2021, 1, 1, 0, 59), &ranges[0]},
        {"first end", at(2021, 1, 1, 1), nullptr},
        {"between", at(2021, 1, 1, 1, 30), nullptr},
        {"last nanosecond of the second", later(at(2021, 1, 1, 2, 59), 59, 999'999'999), &ranges[1]},
        {"after every range", at(2021, 1, 1, 3), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pointers are compared, so the result has to be the element of the caller's own ranges,
        // not an equal copy.
        EXPECT_EQ(range_holding(c.time, ranges), c.range);
    }
    // With no ranges the search and the walk both have nothing to visit.
    EXPECT_EQ(range_holding(at(2021, 1, 1, 0), {}), nullptr);
}

TEST(BucketTimes, ZeroAndMixedDurations) {
    EXPECT_EQ(floor_to_duration({-7, 3}, of(0, 0, 0, 0)), (mvl::timespec{-7, 3}));
    // The message is part of what is checked, which EXPECT_THROW cannot do, hence the explicit try
    // and catch.
    try {
        (void)floor_to_duration(at(2024, 1, 1), of(0, 0, 1, 1));
        // Reached only if nothing was thrown; without it the test would pass silently.
        ADD_FAILURE() << "a day and a second were accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot handle a duration with both date and time");
    }
    // One year less twelve months is 12 - 12 = 0 months, a calendar duration whose step is zero,
    // so the flooring throws.
    EXPECT_THROW((void)floor_to_duration(at(2024, 1, 1), of(1, -12, 0, 0)), std::runtime_error);
}

}  // namespace
}  // namespace mvl::query
