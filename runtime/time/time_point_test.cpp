#include "runtime/time/time_point.h"

#include <gtest/gtest.h>

#include <limits>

#include "runtime/time/civil_days.h"

namespace mvl {
namespace {

TEST(Timespec, NullAndOrder) {
    EXPECT_TRUE(timespec::null().is_null());
    EXPECT_EQ(timespec::null().seconds, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(timespec::null().nanoseconds, std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE((timespec{}).is_null());
    EXPECT_LT((timespec{1, 999'999'999}), (timespec{2, 0}));
    EXPECT_LT((timespec{2, 0}), (timespec{2, 1}));
}

TEST(Timespec, AddAndSubtractNanoseconds) {
    struct row {
        timespec start;
        bool add;
        std::int64_t n;
        timespec expected;
    };
    constexpr auto min64 = std::numeric_limits<std::int64_t>::min();
    const row rows[] = {
        {{5, 0}, false, 6'000'000'000, {0, 0}},
        {{5, 200}, false, 300, {4, 999'999'900}},
        {{0, 200}, false, 300, {0, 0}},
        {{-3, 0}, false, 0, {0, 0}},
        {{1, 600'000'000}, true, 2'500'000'000, {4, 100'000'000}},
        {{5, 0}, false, 5'000'000'000, {0, 0}},
        {{5, 10}, false, 5'000'000'000, {0, 10}},
        {{5, 0}, true, -1, {4, 999'999'999}},                  // negative add subtracts
        {{5, 0}, false, -1'500'000'000, {6, 500'000'000}},     // negative subtract adds
        {{5, 0}, true, min64, {0, 0}},                         // clamped, then saturates
        {{0, 0}, false, min64, {9'223'372'036, 854'775'807}},  // clamped to INT64_MAX
    };
    for (const auto& r : rows) {
        timespec t = r.start;
        if (r.add)
            t.add_nanoseconds(r.n);
        else
            t.subtract_nanoseconds(r.n);
        EXPECT_EQ(t, r.expected) << r.start.seconds << "s " << r.start.nanoseconds << "ns "
                                 << (r.add ? "+ " : "- ") << r.n;
    }
}

TEST(Timespec, MinusDurationNegateMultiply) {
    EXPECT_EQ(timespec::minus_duration({10, 500}, {3, 600}), (timespec{6, 999'999'900}));
    EXPECT_EQ(timespec::minus_duration({3, 0}, {4, 0}), (timespec{0, 0}));
    EXPECT_EQ(timespec::negate({-5, 0}), (timespec{5, 0}));
    EXPECT_EQ(timespec::negate({7, 1}), (timespec{0, 0}));
    EXPECT_EQ(timespec::negate({0, 0}), (timespec{0, 0}));

    timespec t{3, 400'000'000};
    t.multiply(3);
    EXPECT_EQ(t, (timespec{10, 200'000'000}));
    timespec z{7, 5};
    z.multiply(0);
    EXPECT_EQ(z, (timespec{0, 0}));
    // The products wrap as 64-bit values; the carry of the nanoseconds is a signed division.
    timespec big{std::numeric_limits<std::int64_t>::max() / 2 + 1, 600'000'000};
    big.multiply(2);
    EXPECT_EQ(big, (timespec{std::numeric_limits<std::int64_t>::min() + 1, 200'000'000}));
    timespec wide{0, 4'000'000'000'000'000'000};
    wide.multiply(3);  // 1.2e19 wraps to -6,446,744,073,709,551,616 ns
    EXPECT_EQ(wide, (timespec{-6'446'744'073, -709'551'616}));
}

// Lengths and carried nanoseconds are exact on both sides of the epoch and past 2262, where a
// count of 64-bit nanoseconds wraps and the saturating subtraction gives {0, 0}.
TEST(Timespec, ElapsedAndNormalized) {
    struct row {
        timespec from, to, length;
    };
    const row rows[] = {
        {{10, 500}, {13, 100}, {2, 999'999'600}},
        {{13, 100}, {10, 500}, {-3, 400}},
        {{-157'766'400, 0}, {-157'766'220, 0}, {180, 0}},  // 1965-01-01, +3 min
        {{-1, 500'000'000}, {0, 0}, {0, 500'000'000}},
        {{9'223'372'036, 854'775'807}, {9'223'372'036, 854'775'808}, {0, 1}},
        {{10'426'838'400, 0}, {10'426'849'200, 0}, {10'800, 0}},  // 2300-06-01, +3 h
        {{-62'198'755'200, 0}, {316'224'000'000, 0}, {378'422'755'200, 0}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(timespec::elapsed(r.from, r.to), r.length) << r.from.seconds << " to " << r.to.seconds;
        // The length carries `from` to `to` again.
        EXPECT_EQ(timespec::normalized(
                      {r.from.seconds + r.length.seconds, r.from.nanoseconds + r.length.nanoseconds}),
                  r.to);
    }
    struct carry {
        timespec raw, normal;
    };
    const carry carries[] = {
        {{0, -500'000'000}, {-1, 500'000'000}}, {{0, -1'000'000'000}, {-1, 0}},
        {{-1, -1}, {-2, 999'999'999}},          {{1, 1'500'000'000}, {2, 500'000'000}},
        {{5, 999'999'999}, {5, 999'999'999}},   {{0, 0}, {0, 0}},
    };
    for (const carry& c : carries) EXPECT_EQ(timespec::normalized(c.raw), c.normal) << c.raw.nanoseconds;
}

TEST(Timespec, ToDateAndBack) {
    struct row {
        timespec t;
        mvl::date_and_time expected;
    };
    const row rows[] = {
        {{0, 0}, {0, 0, {1970, 1, 1}}},
        {{-1, 0}, {0, 86'399, {1969, 12, 31}}},
        {{-86'400, 7}, {7, 0, {1969, 12, 31}}},
        {{1'648'555'236, 12}, {12, 43'236, {2022, 3, 29}}},
        {{951'782'400, 0}, {0, 0, {2000, 2, 29}}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.t.to_date(), r.expected) << r.t.seconds;
        EXPECT_EQ(
            timespec::from_date_and_time(r.expected.date, r.expected.seconds_of_day, r.expected.nanoseconds),
            r.t)
            << r.t.seconds;
    }
    // The null time point and the largest one split without overflow; the day wraps to 32 bits
    // and that day keeps its whole year.
    EXPECT_EQ(timespec::null().to_date(),
              (mvl::date_and_time{std::numeric_limits<std::int64_t>::min(), 30'592, {-1'583'348, 10, 16}}));
    EXPECT_EQ((timespec{std::numeric_limits<std::int64_t>::max(), 0}.to_date()),
              (mvl::date_and_time{0, 55'807, {1'587'287, 3, 17}}));
    // Out-of-range time of day carries into the seconds.
    EXPECT_EQ(timespec::from_date_and_time({1970, 1, 1}, 86'400 + 5, 1'500'000'000),
              (timespec{86'406, 500'000'000}));
    // Day 32 of January is 1 February.
    EXPECT_EQ(mvl::time::days_from_civil(2021, 1, 32), mvl::time::days_from_civil(2021, 2, 1));
}

}  // namespace
}  // namespace mvl
