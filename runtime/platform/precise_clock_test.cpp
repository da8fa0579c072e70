/*
 * Checks the clock readings by properties that must hold on each run, order, range and closeness
 * to the system clock, since their values cannot be known ahead. The arithmetic and the calendar
 * split are pure functions, so they run against fixed tables instead.
 */
#include "runtime/platform/precise_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace {

using mvl::sys::civil_time;

TEST(PreciseClock, ConsecutiveCallsStrictlyIncrease) {
    mvl::timespec previous = mvl::sys::precise_now();
    for (int i = 0; i < 1000; ++i) {
        const mvl::timespec next = mvl::sys::precise_now();
        // Strict, so two equal readings in a row fail; the assertion ends the test at the first
        // such pair.
        ASSERT_LT(previous, next);
        ASSERT_GE(next.nanoseconds, 0);
        ASSERT_LT(next.nanoseconds, 1'000'000'000);
        previous = next;
    }
}

TEST(PreciseClock, BothSourcesAgreeWithTheSystemClock) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    for (auto source :
         {&mvl::sys::precise_system_time, &mvl::sys::counter_system_time, mvl::sys::clock_function()}) {
        const mvl::timespec t = source();
        // Five seconds cover the fraction cut from now and any delay before the source is read.
        EXPECT_LE(std::abs(t.seconds - now), 5);
        EXPECT_GE(t.nanoseconds, 0);
        EXPECT_LT(t.nanoseconds, 1'000'000'000);
    }
    // Compares addresses, so a selected source that merely tells the right time does not pass.
    EXPECT_EQ(mvl::sys::clock_function(), &mvl::sys::precise_system_time);
}

TEST(PreciseClock, MulDivIsExactBeyondSixtyFourBitProducts) {
    struct row {
        std::uint64_t a, b, c, expected;
    } rows[] = {
        {std::uint64_t{1} << 50, 10'000'000, 3'000'000, 3'752'999'689'475'413},
        {7, 3, 2, 10},
        {0, 5, 3, 0},
        {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}},
    };
    // The quotient is rounded down: 7 * 3 / 2 gives 10. In the first row 2^50 * 10,000,000 needs
    // about 74 bits, so a 64-bit product would wrap before the division.
    for (const auto& r : rows) EXPECT_EQ(mvl::sys::mul_div(r.a, r.b, r.c), r.expected);
}

TEST(PreciseClock, CivilTimeSplitsInUtc) {
    struct row {
        mvl::timespec t;
        civil_time expected;
    } rows[] = {
        {{0, 500'000'000}, {1970, 1, 1, 0, 0, 0, 500'000'000}},
        {{-1, 0}, {1969, 12, 31, 23, 59, 59, 0}},
        {{1'648'555'236, 7}, {2022, 3, 29, 12, 0, 36, 7}},
        {{951'782'400, 0}, {2000, 2, 29, 0, 0, 0, 0}},
        {{-86'400 * 365 - 1, 0}, {1968, 12, 31, 23, 59, 59, 0}},
        {{253'402'300'799, 999'999'999}, {9999, 12, 31, 23, 59, 59, 999'999'999}},
        // Only the low 32 bits of the nanoseconds are kept.
        {{0, (std::int64_t{1} << 32) + 5}, {1970, 1, 1, 0, 0, 0, 5}},
        // The null time point splits without overflow (the day wraps to 32 bits, whose year is kept).
        {{std::numeric_limits<std::int64_t>::min(), 0}, {-1'583'348, 10, 16, 8, 29, 52, 0}},
    };
    // Seconds before 1970 round down to the earlier day: -1 is 23:59:59 on 31 December 1969. Going
    // back 86,400 * 365 + 1 seconds crosses all of 1969 and lands on the last second of 1968.
    for (const auto& r : rows) {
        const civil_time c = mvl::sys::to_civil_time(r.t);
        EXPECT_EQ(c.year, r.expected.year) << r.t.seconds;
        EXPECT_EQ(c.month, r.expected.month) << r.t.seconds;
        EXPECT_EQ(c.day, r.expected.day) << r.t.seconds;
        EXPECT_EQ(c.hour, r.expected.hour) << r.t.seconds;
        EXPECT_EQ(c.minute, r.expected.minute) << r.t.seconds;
        EXPECT_EQ(c.second, r.expected.second) << r.t.seconds;
        EXPECT_EQ(c.nanosecond, r.expected.nanosecond) << r.t.seconds;
    }
}

}  // namespace
