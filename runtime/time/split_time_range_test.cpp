#include "runtime/time/split_time_range.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "runtime/time/calendar_testing.h"

namespace mvl::time {
namespace {

using mvl::timespec;
using testing::at;
using testing::months;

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
        {"leap year roll-over",
         {at(2020, 1, 31), at(2020, 3, 5)},
         months(1),
         {{at(2020, 1, 31), at(2020, 3, 2)}, {at(2020, 3, 2), at(2020, 3, 5)}}},
        {"clock step with time of day",
         {at(2021, 1, 1, 23), at(2021, 1, 2, 1, 30)},
         {0, 0, 0, 3600, 0},
         {{at(2021, 1, 1, 23), at(2021, 1, 2, 0)},
          {at(2021, 1, 2, 0), at(2021, 1, 2, 1)},
          {at(2021, 1, 2, 1), at(2021, 1, 2, 1, 30)}}},
        {"year and day step",
         {at(2020, 2, 29), at(2022, 1, 1)},
         {1, 0, 1, 0, 0},
         {{at(2020, 2, 29), at(2021, 3, 2)}, {at(2021, 3, 2), at(2022, 1, 1)}}},
        {"13 months less 20 days",
         {at(2021, 1, 15), at(2022, 3, 1)},
         {0, 13, -20, 0, 0},
         {{at(2021, 1, 15), at(2022, 1, 26)}, {at(2022, 1, 26), at(2022, 3, 1)}}},
        {"13 months less 20 days, clipped",
         {at(2021, 1, 15), at(2021, 2, 1)},
         {0, 13, -20, 0, 0},
         {{at(2021, 1, 15), at(2021, 2, 1)}}},
        {"a step that does not advance ends with the rest",
         {at(2021, 1, 1), at(2021, 3, 1)},
         {0, 0, -1, 0, 0},
         {{at(2021, 1, 1), at(2021, 3, 1)}}},
        {"a day step that wraps the 32-bit day number ends with the rest",
         {at(2021, 1, 1), at(2021, 3, 1)},
         {0, 0, std::numeric_limits<std::int32_t>::max(), 0, 0},
         {{at(2021, 1, 1), at(2021, 3, 1)}}},
        {"nanosecond step carries",
         {{10, 999'999'999}, {11, 2}},
         {0, 0, 0, 0, 2},
         {{{10, 999'999'999}, {11, 1}}, {{11, 1}, {11, 2}}}},
    };
    for (const auto& r : rows) EXPECT_EQ(mvl::query::split_time_range(r.range, r.step), r.expected) << r.what;
}

}  // namespace
}  // namespace mvl::time
