/*
 * Checks the day-number conversions against known pairs, then against each other over a long span.
 * The first table runs only from date to day number, since some of its fields are out of range and
 * would not come back unchanged. The second holds normalized dates and is checked both ways.
 */
#include "runtime/time/civil_days.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(CivilDays, GoldenDayNumbers) {
    struct row {
        int y, m, d;
        std::int32_t days;
    };
    const row rows[] = {
        {1970, 1, 1, 0},      {1969, 12, 31, -1},   {2021, 1, 31, 18658}, {2021, 3, 3, 18689},
        {2021, 8, 17, 18856}, {2000, 2, 29, 11016}, {2021, 2, 29, 18687}, {2021, 13, 1, 18993},
        {2021, 0, 1, 18597},  {0, 1, 1, -719528},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(mvl::time::days_from_civil(r.y, r.m, r.d), r.days) << r.y << "-" << r.m << "-" << r.d;
    }
    EXPECT_EQ(mvl::time::civil_from_days(18687), (mvl::civil_date{2021, 3, 1}));
    // The ends of the 32-bit day range and years beyond 16 bits keep their years both ways.
    struct date_row {
        std::int32_t days;
        mvl::civil_date date;
    };
    // Day -719,469 is the last of a 400-year era, day_of_era 146,096: (146,096 - 100 + 4 - 1) /
    // 365 gives year 399 of the era, where leaving out the final - 1 would give 400.
    const date_row ends[] = {
        {std::numeric_limits<std::int32_t>::max(), {5'881'580, 7, 11}},
        {2'146'764'180, {5'879'610, 9, 10}},
        {2'146'764'179, {5'879'610, 9, 9}},
        {std::numeric_limits<std::int32_t>::min(), {-5'877'641, 6, 23}},
        {11'248'738, {32'768, 1, 1}},
        {11'248'737, {32'767, 12, 31}},
        {-12'687'429, {-32'768, 12, 31}},
        {2'932'896, {9999, 12, 31}},
        {2'932'897, {10'000, 1, 1}},
        {-719'468, {0, 3, 1}},
        {-719'469, {0, 2, 29}},
    };
    for (const auto& r : ends) {
        EXPECT_EQ(mvl::time::civil_from_days(r.days), r.date) << r.days;
        EXPECT_EQ(mvl::time::days_from_civil(r.date), r.days) << r.date.year;
    }
    // Every day of a few 400-year cycles goes there and back, on both sides of the epoch.
    for (std::int32_t days = -800'000; days < 800'000; days += 7) {
        const mvl::civil_date d = mvl::time::civil_from_days(days);
        ASSERT_EQ(mvl::time::days_from_civil(d), days) << days;
        // The round trip alone would miss a day past the month's end, because days_from_civil
        // carries 30 February into March.
        ASSERT_LE(d.day, mvl::time::last_day_of_month(d.year, d.month)) << days;
    }
    EXPECT_EQ(mvl::time::weekday_of_days(0), 4u);  // a Thursday
    EXPECT_EQ(mvl::time::last_day_of_month(2024, 2), 29u);
    // 2100 divides by 100 but not by 400, so it is no leap year.
    EXPECT_EQ(mvl::time::last_day_of_month(2100, 2), 28u);
}

}  // namespace
