/*
 * Checks truncation, range merging and the clock points. The first two use fixed inputs with exact
 * results, including times before the epoch and durations that must be refused. The last reads the
 * real clock, so it checks bounds and whole days instead of exact times.
 */
#include "runtime/time/calendar.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "runtime/time/calendar_testing.h"

namespace {

using mvl::timespec;
using mvl::time::duration;
using mvl::time::interval;
using mvl::time::testing::at;
using mvl::time::testing::months;

TEST(TruncateTimestamp, Table) {
    struct row {
        const char* what;
        timespec t;
        duration d;
        timespec expected;
    };
    // Day steps count from the epoch, not from the start of a month: 2021-08-17 is day 18856,
    // whose remainder is 5 by 7 (18851) and 8 by 31 (18848). Month steps restart each January
    // here, so 5 months can give January, June or November.
    const row rows[] = {
        {"3 months", at(2021, 8, 17, 10), months(3), at(2021, 7, 1)},
        {"1 year", at(2021, 8, 17, 10), {1, 0, 0, 0, 0}, at(2021, 1, 1)},
        {"10 years", at(2021, 8, 17, 10), {10, 0, 0, 0, 0}, at(2020, 1, 1)},
        {"7 days", at(2021, 8, 17, 10), {0, 0, 7, 0, 0}, {18851LL * 86'400, 0}},
        {"1 day drops the time", {1'629'194'400, 123}, {0, 0, 1, 0, 0}, at(2021, 8, 17)},
        {"2 months", at(2021, 12, 31, 23), months(2), at(2021, 11, 1)},
        {"1 hour", {1'629'194'400 + 1234, 5}, {0, 0, 0, 3600, 0}, {1'629'194'400, 0}},
        {"zero step unchanged", {42, 7}, {}, {42, 7}},
        {"before epoch to 1 s saturates", {-5, 0}, {0, 0, 0, 1, 0}, {0, 0}},
        {"before epoch with nanoseconds moves toward the epoch", {-5, 500}, {0, 0, 0, 1, 0}, {-4, 0}},
        {"1 day before the epoch: the day is a truncating division", {-1, 0}, {0, 0, 1, 0, 0}, {0, 0}},
        {"7 days before the epoch: the remainder takes the day's sign",
         {-10 * 86'400, 0},
         {0, 0, 7, 0, 0},
         {-7 * 86'400, 0}},
        {"1 month and 1 day is a 31-day step", at(2021, 8, 17, 10), {0, 1, 1, 0, 0}, {18848LL * 86'400, 0}},
        {"5 months", at(2021, 8, 17, 10), months(5), at(2021, 6, 1)},
        {"250 ms", {3, 900'000'000}, {0, 0, 0, 0, 250'000'000}, {3, 750'000'000}},
    };
    for (const auto& r : rows) EXPECT_EQ(mvl::time::truncate_timestamp(r.t, r.d), r.expected) << r.what;
}

TEST(TruncateTimestamp, RefusedDurations) {
    try {
        mvl::time::truncate_timestamp(at(2021, 1, 1), {0, 0, 1, 7200, 0});
        FAIL() << "a duration with both parts was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot handle a duration with both date and time");
    }
    // Mixed signs that cancel to less than a day would divide by zero.
    EXPECT_THROW(mvl::time::truncate_timestamp(at(2021, 1, 1), {0, 1, -30, 0, 0}), std::runtime_error);
    // With no days set, this reaches the months branch, where 12 - 12 leaves a zero divisor; the
    // case above cancels in the days branch instead.
    EXPECT_THROW(mvl::time::truncate_timestamp(at(2021, 1, 1), {1, -12, 0, 0, 0}), std::runtime_error);
}

TEST(NormalizeRanges, Table) {
    auto r = [](std::int64_t b, std::int64_t e) { return interval{{b, 0}, {e, 0}}; };
    struct row {
        std::vector<interval> input;
        std::vector<interval> expected;
    };
    // The rows cover touching ranges that chain into one, gaps that must survive, containment,
    // lists left with one range or none once the empty ones go, and ranges that meet at a
    // nanosecond within a second.
    const row rows[] = {
        {{r(10, 20), r(20, 30), r(5, 5), r(25, 40)}, {r(10, 40)}},
        {{r(50, 60), r(1, 2), r(3, 4)}, {r(1, 2), r(3, 4), r(50, 60)}},
        {{r(1, 100), r(10, 20)}, {r(1, 100)}},
        {{r(7, 7), r(9, 9)}, {}},
        {{r(3, 4), r(1, 1)}, {r(3, 4)}},
        {{interval{{1, 5}, {1, 9}}, interval{{1, 9}, {2, 0}}}, {interval{{1, 5}, {2, 0}}}},
    };
    for (const auto& row : rows) {
        // Normalising works in place, so the const row is copied first.
        auto v = row.input;
        mvl::time::normalize_ranges(v);
        EXPECT_EQ(v, row.expected);
    }
}

TEST(ClockPoints, DaysAreConsistent) {
    const timespec before = mvl::time::now();
    const timespec t = mvl::time::today();
    const timespec after = mvl::time::now();
    EXPECT_EQ(t.nanoseconds, 0);
    EXPECT_EQ(t.seconds % 86'400, 0);
    // Both bounds hold even if midnight passes between the readings: today's midnight is never
    // later than the closing reading, and the day it starts cannot have ended before the opening
    // one.
    EXPECT_LE(t.seconds, after.seconds);
    EXPECT_GT(t.seconds + 86'400, before.seconds);
    EXPECT_LT(before.nanoseconds, 1'000'000'000);
    EXPECT_EQ(mvl::time::tomorrow().seconds - mvl::time::yesterday().seconds, 2 * 86'400);
}

}  // namespace
