/*
 * Checks the conversion of a duration to milliseconds with exact results first and then with
 * durations that must give none. Each duration lists years, months, days, seconds and nanoseconds
 * in that order, and the limits are tested on both sides.
 */
#include "query/grammar/shard_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

using mvl::query::shard_size_from_duration;
using mvl::time::duration;

TEST(ShardSize, FixedLengthsOfCalendarAndClockParts) {
    struct length_case {
        duration d;
        std::int64_t milliseconds;
    };
    // 292 years are 3,504 months or 9,214,629,984 s, which still fit as nanoseconds; 293 years
    // would not. The last row adds up to 9,223,372,036,854,775,807 ns, the largest signed 64-bit
    // value. Two days less 86,400 s leave one day, so a negative part is fine while the total
    // stays positive.
    const length_case cases[] = {
        {{0, 0, 0, 14'400, 0}, 14'400'000},                          // 4h
        {{0, 0, 0, 300, 0}, 300'000},                                // 5min
        {{0, 0, 1, 0, 0}, 86'400'000},                               // 1d
        {{0, 0, 7, 0, 0}, 604'800'000},                              // 1w
        {{0, 1, 0, 0, 0}, 2'629'746'000},                            // 1mon
        {{1, 0, 0, 0, 0}, 31'556'952'000},                           // 1y
        {{0, 0, 1, 43'200, 0}, 129'600'000},                         // 1d 12h
        {{0, 0, 0, 0, 1'500'000}, 1},                                // 1500us
        {{0, 0, 0, 0, 1'999'999}, 1},                                // truncated
        {{0, 0, 2, -86'400, 0}, 86'400'000},                         // parts of both signs
        {{292, 0, 0, 0, 0}, 9'214'629'984'000},                      // the most whole years that fit
        {{0, 0, 0, 9'223'372'036, 854'775'807}, 9'223'372'036'854},  // the largest total
    };
    for (const auto& c : cases) {
        // Compares two optionals, so an empty result fails the check and is not dereferenced.
        EXPECT_EQ(shard_size_from_duration(c.d), std::optional<std::int64_t>(c.milliseconds))
            << c.d.years << "y " << c.d.months << "mon " << c.d.days << "d " << c.d.seconds << "s "
            << c.d.nanoseconds << "ns";
    }
}

TEST(ShardSize, NoShardSizeBelowOneMillisecondOrBeyondTheRange) {
    // The first four are in range but come out below 1 ms: 999,000 ns divides to 0. The other five
    // overflow: 300 years are 9,467,085,600 s, above the limit of 9,223,372,036 s, and the third
    // of them is one nanosecond past the largest total accepted above.
    const duration refused[] = {
        {0, 0, 0, 0, 0},                        // 0s
        {0, 0, -1, 0, 0},                       // -1d
        {0, 0, 0, 0, 999'000},                  // 999us
        {0, 0, 0, -1, 0},                       // -1s
        {300, 0, 0, 0, 0},                      // 300y: the nanoseconds overflow
        {0, 0, 0, 9'223'372'037, 0},            // seconds x 10^9 overflows
        {0, 0, 0, 9'223'372'036, 854'775'808},  // the last addition overflows
        {std::numeric_limits<std::int32_t>::min(), 0, 0, 0, 0},
        {0, 0, 0, std::numeric_limits<std::int64_t>::max(), 0},
    };
    for (const auto& d : refused)
        EXPECT_EQ(shard_size_from_duration(d), std::nullopt)
            << d.years << "y " << d.days << "d " << d.seconds << "s " << d.nanoseconds << "ns";
}

}  // namespace
