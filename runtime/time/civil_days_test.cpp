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
    // The ends of the 32-bit day range convert without overflow; the year keeps its low 16 bits.
    struct date_row {
        std::int32_t days;
        mvl::civil_date date;
    };
    const date_row ends[] = {
        {std::numeric_limits<std::int32_t>::max(), {-16660, 7, 11}},  // year 5,881,580
        {2'146'764'180, {-18630, 9, 10}},                             // year 5,879,610
        {2'146'764'179, {-18630, 9, 9}},
        {std::numeric_limits<std::int32_t>::min(), {20599, 6, 23}},  // year -5,877,641
    };
    for (const auto& r : ends) EXPECT_EQ(mvl::time::civil_from_days(r.days), r.date) << r.days;
    EXPECT_EQ(mvl::time::weekday_of_days(0), 4u);  // a Thursday
    EXPECT_EQ(mvl::time::last_day_of_month(2024, 2), 29u);
    EXPECT_EQ(mvl::time::last_day_of_month(2100, 2), 28u);
}

}  // namespace
