// The stand-in's timestamp read: the distinct row times inside some of the asked ranges.
#include "tests/cluster/range_answers.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

namespace mvl::testing::range_answers_test {
namespace {

using range = std::pair<mvl::timespec, mvl::timespec>;

mvl::timespec at(std::int64_t seconds, std::int64_t nanoseconds = 0) {
    return {seconds, nanoseconds};
}

// Every time against every range, as the answer is defined.
std::vector<mvl::timespec> every_pair(const std::vector<mvl::timespec>& times,
                                      const std::vector<range>& ranges) {
    // The set both orders the times and drops repeats, which gives the result the same form as
    // stamps_in_ranges().
    std::set<mvl::timespec> kept;
    for (const mvl::timespec& t : times)
        for (const auto& [begin, end] : ranges)
            if (!(t < begin) && t < end) kept.insert(t);
    return {kept.begin(), kept.end()};
}

TEST(RangeAnswers, StampsAreTheTimesInsideSomeRange) {
    // The times are unsorted on purpose, with 3 twice, one time before 1970 and one with
    // nanoseconds, so sorting, duplicates and signs matter in the cases below.
    const std::vector<mvl::timespec> times = {at(5), at(1), at(3), at(3), at(9), at(2, 5), at(7), at(-4)};
    const struct {
        const char* what;
        std::vector<range> ranges;
        std::vector<mvl::timespec> expected;
    } cases[] = {
        {"no range", {}, {}},
        {"one range, end excluded", {{at(1), at(3)}}, {at(1), at(2, 5)}},
        {"out of order and apart",
         {{at(7), at(8)}, {at(-10), at(0)}, {at(3), at(4)}},
         {at(-4), at(3), at(7)}},
        {"a long range holding a later short one",
         {{at(0), at(10)}, {at(2), at(3)}},
         {at(1), at(2, 5), at(3), at(5), at(7), at(9)}},
        {"a short range before a long one's end",
         {{at(2), at(3)}, {at(1), at(6)}},
         {at(1), at(2, 5), at(3), at(5)}},
        {"adjacent ranges", {{at(3), at(5)}, {at(5), at(7)}}, {at(3), at(5)}},
        {"empty and repeated ranges", {{at(5), at(5)}, {at(9), at(10)}, {at(9), at(10)}}, {at(9)}},
        {"nanoseconds at the edges", {{at(2, 5), at(2, 6)}, {at(9, 1), at(12)}}, {at(2, 5)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The simple reference is held to the handwritten answers as well, so the random test
        // below can rely on it as a measure.
        EXPECT_EQ(every_pair(times, c.ranges), c.expected);
        EXPECT_EQ(stamps_in_ranges(times, c.ranges), c.expected);
    }
}

// Random rows and ranges, overlapping, nested and out of order, against every pair.
TEST(RangeAnswers, StampsMatchEveryPairOverRandomRanges) {
    // A fixed seed draws the same numbers on each run, so a failing round, named by the trace, can
    // be run again.
    std::mt19937 random(17);
    for (int round = 0; round < 200; ++round) {
        std::vector<mvl::timespec> times;
        // Up to 59 times fall on seconds -20 to 79 with 0 to 2 nanoseconds, a space small enough
        // that duplicates and exact hits on range edges are common. Zero times can be drawn too.
        for (int i = 0, n = static_cast<int>(random() % 60); i < n; ++i)
            times.push_back(at(static_cast<std::int64_t>(random() % 100) - 20, random() % 3));
        std::vector<range> ranges;
        for (int i = 0, n = static_cast<int>(random() % 12); i < n; ++i) {
            const auto begin = static_cast<std::int64_t>(random() % 100) - 20;
            // The end is 0 to 29 seconds after the begin and has no nanoseconds. A length of 0
            // therefore gives an empty range, or one whose end lies before its begin, such as 5 s
            // 2 ns to 5 s; both functions must keep nothing for it.
            ranges.push_back({at(begin, random() % 3), at(begin + static_cast<std::int64_t>(random() % 30))});
        }
        SCOPED_TRACE(round);
        EXPECT_EQ(stamps_in_ranges(times, ranges), every_pair(times, ranges));
    }
}

}  // namespace
}  // namespace mvl::testing::range_answers_test
