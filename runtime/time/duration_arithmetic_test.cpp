/*
 * Runs both directions of the duration arithmetic through one table of start, duration and
 * expected time point, then checks negation on its own. Most time points are written as civil
 * dates through at(), while rows with fractions of a second give seconds and nanoseconds directly.
 * A failing row prints its label and the time point obtained.
 */
#include "runtime/time/duration_arithmetic.h"

#include <gtest/gtest.h>

#include <limits>

#include "runtime/time/calendar_testing.h"

namespace mvl::time {
namespace {

using testing::at;

TEST(DurationArithmetic, CalendarThenClock) {
    struct row {
        const char* what;
        timespec start;
        duration d;
        bool add;
        timespec expected;
    };
    // Thirteen months from December: zero-based month 11 + 13 = 24, carry 2, so January 2023. Two
    // years and -6 months from May: 4 - 6 = -2, carry -1, so November of 2021 + 2 - 1 = 2022. In
    // the row of days and hours, 90,000 s is 25 hours, which takes 2 January to 3 January 01:00.
    const row rows[] = {
        {"January 31 plus a month rolls over",
         at(2021, 1, 31, 10),
         {0, 1, 0, 0, 0},
         true,
         at(2021, 3, 3, 10)},
        {"in a leap year one day less", at(2020, 1, 31), {0, 1, 0, 0, 0}, true, at(2020, 3, 2)},
        {"March 31 minus a month", at(2021, 3, 31), {0, 1, 0, 0, 0}, false, at(2021, 3, 3)},
        {"minus a month over the year end", at(2021, 1, 15), {0, 1, 0, 0, 0}, false, at(2020, 12, 15)},
        {"thirteen months carry a year", at(2021, 12, 1), {0, 13, 0, 0, 0}, true, at(2023, 1, 1)},
        {"years and negative months", at(2021, 5, 1), {2, -6, 0, 0, 0}, true, at(2022, 11, 1)},
        {"minus a day keeps the time of day",
         at(2021, 3, 1, 10),
         {0, 0, 1, 0, 0},
         false,
         at(2021, 2, 28, 10)},
        {"minus an hour over midnight",
         at(2021, 1, 1, 0, 30),
         {0, 0, 0, 3600, 0},
         false,
         at(2020, 12, 31, 23, 30)},
        {"minus an hour saturates at the epoch",
         at(1970, 1, 1, 0, 30),
         {0, 0, 0, 3600, 0},
         false,
         timespec{}},
        {"before 1970 the clock saturates", at(1969, 6, 1), {0, 0, 0, 3600, 0}, false, timespec{}},
        {"before 1970 the days do not", at(1969, 6, 1), {0, 0, 1, 0, 0}, false, at(1969, 5, 31)},
        {"days on the calendar, hours through the day",
         at(2021, 1, 1),
         {0, 0, 1, 90000, 0},
         true,
         at(2021, 1, 3, 1)},
        {"nanoseconds carry", {10, 600'000'000}, {0, 0, 0, 1, 700'000'000}, true, {12, 300'000'000}},
        {"negative nanoseconds borrow",
         {10, 100'000'000},
         {0, 0, 0, 0, -200'000'000},
         true,
         {9, 900'000'000}},
        {"subtracted nanoseconds borrow",
         {10, 100'000'000},
         {0, 0, 0, 0, 200'000'000},
         false,
         {9, 900'000'000}},
    };
    for (const auto& r : rows) {
        // Rows with add false hold no negative field, so the backward move comes from
        // subtract_duration itself.
        const timespec got =
            r.add ? mvl::time::add_duration(r.start, r.d) : mvl::time::subtract_duration(r.start, r.d);
        EXPECT_EQ(got, r.expected) << r.what << ": " << got.seconds << "." << got.nanoseconds;
    }
}

TEST(DurationArithmetic, NegationFlipsEveryFieldAndWraps) {
    // The fields differ in magnitude, so a swapped or skipped one shows.
    EXPECT_EQ(mvl::time::negate_duration({1, -2, 3, 3600, 5}), (duration{-1, 2, -3, -3600, -5}));
    constexpr auto min32 = std::numeric_limits<std::int32_t>::min();
    constexpr auto min64 = std::numeric_limits<std::int64_t>::min();
    // Negating the minimum gives 2^31 or 2^63, one more than the field holds, which wraps back to
    // the minimum.
    EXPECT_EQ(mvl::time::negate_duration({min32, 0, 0, min64, 0}), (duration{min32, 0, 0, min64, 0}));
}

}  // namespace
}  // namespace mvl::time
