#include "runtime/time/calendar.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "runtime/time/civil_days.h"

namespace {

using mvl::timespec;
using mvl::time::duration;
using mvl::time::interval;

timespec at(int y, int m, int d, int hour = 0, int minute = 0) {
    return {static_cast<std::int64_t>(mvl::time::days_from_civil(y, m, d)) * 86'400 + hour * 3600 + minute * 60, 0};
}

duration months(int n) { return {0, n, 0, 0, 0}; }

TEST(CivilDays, GoldenDayNumbers) {
    struct row {
        int y, m, d;
        std::int32_t days;
    };
    const row rows[] = {
        {1970, 1, 1, 0}, {1969, 12, 31, -1}, {2021, 1, 31, 18658}, {2021, 3, 3, 18689}, {2021, 8, 17, 18856},
        {2000, 2, 29, 11016}, {2021, 2, 29, 18687}, {2021, 13, 1, 18993}, {2021, 0, 1, 18597}, {0, 1, 1, -719528},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(mvl::time::days_from_civil(r.y, r.m, r.d), r.days) << r.y << "-" << r.m << "-" << r.d;
    }
    EXPECT_EQ(mvl::time::civil_from_days(18687), (mvl::civil_date{2021, 3, 1}));
    // The ends of the 32-bit day range convert without overflow; the year keeps its low 16 bits.
    struct date_row {
        std::int32_t days;
        mvl::civil_date date;
    };
    const date_row ends[] = {
        {std::numeric_limits<std::int32_t>::max(), {-16660, 7, 11}},  // year 5,881,580
        {2'146'764'180, {-18630, 9, 10}},                             // year 5,879,610
        {2'146'764'179, {-18630, 9, 9}},
        {std::numeric_limits<std::int32_t>::min(), {20599, 6, 23}},   // year -5,877,641
    };
    for (const auto& r : ends) EXPECT_EQ(mvl::time::civil_from_days(r.days), r.date) << r.days;
    EXPECT_EQ(mvl::time::weekday_of_days(0), 4u);  // a Thursday
    EXPECT_EQ(mvl::time::last_day_of_month(2024, 2), 29u);
    EXPECT_EQ(mvl::time::last_day_of_month(2100, 2), 28u);
}

TEST(SplitTimeRange, CalendarSteps) {
    struct row {
        const char* what;
        interval range;
        duration step;
        std::vector<interval> expected;
    };
    const row rows[] = {
        {"month roll-over keeps the new day",
         {{1'612'051'200, 0}, {1'619'827'200, 0}},
         months(1),
         {{{1'612'051'200, 0}, {1'614'729'600, 0}},
          {{1'614'729'600, 0}, {1'617'408'000, 0}},
          {{1'617'408'000, 0}, {1'619'827'200, 0}}}},
        {"empty range", {at(2021, 1, 1), at(2021, 1, 1)}, months(1), {}},
        {"zero step", {at(2021, 1, 1), at(2021, 2, 1)}, {}, {{at(2021, 1, 1), at(2021, 2, 1)}}},
        {"leap year roll-over", {at(2020, 1, 31), at(2020, 3, 5)}, months(1),
         {{at(2020, 1, 31), at(2020, 3, 2)}, {at(2020, 3, 2), at(2020, 3, 5)}}},
        {"clock step with time of day", {at(2021, 1, 1, 23), at(2021, 1, 2, 1, 30)}, {0, 0, 0, 3600, 0},
         {{at(2021, 1, 1, 23), at(2021, 1, 2, 0)}, {at(2021, 1, 2, 0), at(2021, 1, 2, 1)},
          {at(2021, 1, 2, 1), at(2021, 1, 2, 1, 30)}}},
        {"year and day step", {at(2020, 2, 29), at(2022, 1, 1)}, {1, 0, 1, 0, 0},
         {{at(2020, 2, 29), at(2021, 3, 2)}, {at(2021, 3, 2), at(2022, 1, 1)}}},
        {"13 months less 20 days", {at(2021, 1, 15), at(2022, 3, 1)}, {0, 13, -20, 0, 0},
         {{at(2021, 1, 15), at(2022, 1, 26)}, {at(2022, 1, 26), at(2022, 3, 1)}}},
        {"13 months less 20 days, clipped", {at(2021, 1, 15), at(2021, 2, 1)}, {0, 13, -20, 0, 0},
         {{at(2021, 1, 15), at(2021, 2, 1)}}},
        {"a step that does not advance ends with the rest", {at(2021, 1, 1), at(2021, 3, 1)}, {0, 0, -1, 0, 0},
         {{at(2021, 1, 1), at(2021, 3, 1)}}},
        {"a day step that wraps the 32-bit day number ends with the rest", {at(2021, 1, 1), at(2021, 3, 1)},
         {0, 0, std::numeric_limits<std::int32_t>::max(), 0, 0}, {{at(2021, 1, 1), at(2021, 3, 1)}}},
        {"nanosecond step carries", {{10, 999'999'999}, {11, 2}}, {0, 0, 0, 0, 2},
         {{{10, 999'999'999}, {11, 1}}, {{11, 1}, {11, 2}}}},
    };
    for (const auto& r : rows) EXPECT_EQ(mvl::query::split_time_range(r.range, r.step), r.expected) << r.what;
}

TEST(TruncateTimestamp, Table) {
    struct row {
        const char* what;
        timespec t;
        duration d;
        timespec expected;
    };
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
        {"7 days before the epoch: the remainder takes the day's sign", {-10 * 86'400, 0}, {0, 0, 7, 0, 0},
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
    EXPECT_THROW(mvl::time::truncate_timestamp(at(2021, 1, 1), {1, -12, 0, 0, 0}), std::runtime_error);
}

TEST(NormalizeRanges, Table) {
    auto r = [](std::int64_t b, std::int64_t e) { return interval{{b, 0}, {e, 0}}; };
    struct row {
        std::vector<interval> input;
        std::vector<interval> expected;
    };
    const row rows[] = {
        {{r(10, 20), r(20, 30), r(5, 5), r(25, 40)}, {r(10, 40)}},
        {{r(50, 60), r(1, 2), r(3, 4)}, {r(1, 2), r(3, 4), r(50, 60)}},
        {{r(1, 100), r(10, 20)}, {r(1, 100)}},
        {{r(7, 7), r(9, 9)}, {}},
        {{r(3, 4), r(1, 1)}, {r(3, 4)}},
        {{interval{{1, 5}, {1, 9}}, interval{{1, 9}, {2, 0}}}, {interval{{1, 5}, {2, 0}}}},
    };
    for (const auto& row : rows) {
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
    EXPECT_LE(t.seconds, after.seconds);
    EXPECT_GT(t.seconds + 86'400, before.seconds);
    EXPECT_LT(before.nanoseconds, 1'000'000'000);
    EXPECT_EQ(mvl::time::tomorrow().seconds - mvl::time::yesterday().seconds, 2 * 86'400);
}

}  // namespace
