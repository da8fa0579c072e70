/*
 * Tests the cutting of time ranges into calendar or clock steps, and the cap on the number of
 * pieces. The first test compares exact pieces, including month roll-over and steps that do not
 * advance. The cap tests go both through the early estimate from the range's length and through
 * the count kept while cutting. The last test repeats short cuts at far-apart times, where a
 * length held in 64-bit nanoseconds or a day number rounded towards zero would go wrong.
 */
#include "runtime/time/split_time_range.h"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>
#include <limits>
#include <vector>

#include "runtime/errors/layer_categories.h"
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
        // Filled in the order years, months, days, seconds, nanoseconds: {0, 13, -20, 0, 0} is 13
        // months less 20 days.
        duration step;
        std::vector<interval> expected;
    };
    // The first row starts on 31 January 2021. One month on is 31 February, which rolls over to 3
    // March, and the next step starts from that day and gives 3 April, not the 30th or 31st.
    // Months are added before days: 15 January 2021 plus 13 months is 15 February 2022, and 20
    // days less is 26 January. Likewise 29 February 2020 plus a year rolls to 1 March 2021, and
    // the extra day makes it the 2nd.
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

// A statement may cut at most max_generated_intervals pieces in all: one more is refused with a
// query error naming the cap, and a range that cannot hold is refused before anything is cut.
TEST(SplitTimeRange, PieceCap) {
    // Signed, because it enters the signed time arithmetic of the two helpers below.
    constexpr auto cap = static_cast<std::int64_t>(max_generated_intervals);
    const duration nanosecond{0, 0, 0, 0, 1};
    const duration day{0, 0, 1, 0, 0};
    const timespec start = at(2020, 1, 1);
    // Works on a copy, as add_nanoseconds changes its object and `start` is shared by the rows.
    const auto plus_ns = [&](std::int64_t n) {
        timespec t = start;
        t.add_nanoseconds(n);
        return t;
    };
    // Goes by seconds since a million days in nanoseconds, about 8.6e22, would not fit 64 bits.
    const auto plus_days = [&](std::int64_t n) { return timespec{start.seconds + n * seconds_per_day, 0}; };
    struct row {
        const char* what;
        std::vector<interval> ranges;
        duration step;
        std::size_t pieces;  // 0: refused
    };
    // Rows come in pairs about the cap, one at it and one just past it. With two ranges the first
    // takes 500,000 pieces and leaves 500,000, so a second of 500,001 is refused although it would
    // pass alone. The backward day step has a negative longest length, which skips the estimate;
    // the walk then sees no advance and emits the whole range as one piece.
    const row rows[] = {
        {"nanoseconds up to the cap", {{start, plus_ns(cap)}}, nanosecond, max_generated_intervals},
        {"one nanosecond more", {{start, plus_ns(cap + 1)}}, nanosecond, 0},
        {"a day of nanoseconds", {{start, at(2020, 1, 2)}}, nanosecond, 0},
        {"ten thousand years of nanoseconds", {{at(1, 1, 1), at(9999, 1, 1)}}, nanosecond, 0},
        {"days up to the cap", {{start, plus_days(cap)}}, day, max_generated_intervals},
        {"one day more", {{start, plus_days(cap + 1)}}, day, 0},
        {"the cap shared by two ranges",
         {{start, plus_ns(cap / 2)}, {plus_ns(cap), plus_ns(cap + cap / 2)}},
         nanosecond,
         max_generated_intervals},
        {"two ranges one past the cap",
         {{start, plus_ns(cap / 2)}, {plus_ns(cap), plus_ns(cap + cap / 2 + 1)}},
         nanosecond,
         0},
        {"a step that does not advance cuts one piece", {{at(1, 1, 1), at(9999, 1, 1)}}, {0, 0, -1, 0, 0}, 1},
    };
    for (const row& r : rows) {
        if (r.pieces != 0) {
            EXPECT_EQ(mvl::query::split_time_ranges(r.ranges, r.step).size(), r.pieces) << r.what;
            continue;
        }
        // Caught by hand instead of with EXPECT_THROW because the code and the text of the error
        // are both examined.
        try {
            (void)mvl::query::split_time_ranges(r.ranges, r.step);
            // Reached when nothing was thrown; without it a missing refusal would pass unnoticed.
            ADD_FAILURE() << r.what << ": not refused";
        } catch (const boost::system::system_error& e) {
            EXPECT_EQ(e.code(), mvl::query::make_error(mvl::query::query_error::malformed)) << r.what;
            EXPECT_NE(std::string(e.what()).find("more than 1000000 buckets"), std::string::npos) << e.what();
        }
    }
}

// Months are 28 to 31 days long: the length alone cannot tell whether they fit, the cut itself does.
TEST(SplitTimeRange, CalendarStepsCountedExactly) {
    // 120 days over the longest month of 31 is about 3.87. That does not exceed a limit of 4, so
    // the walk runs and makes exactly four pieces; a limit of 3 is already exceeded by the
    // estimate.
    const interval four_months{at(2021, 1, 1), at(2021, 5, 1)};
    EXPECT_EQ(mvl::query::split_time_range(four_months, months(1), 4).size(), 4u);
    EXPECT_THROW((void)mvl::query::split_time_range(four_months, months(1), 3), boost::system::system_error);
    const interval february{at(2021, 2, 1), at(2021, 3, 1)};
    // A zero step yields the range itself, and that single piece counts against the limit too, so
    // 0 refuses it.
    EXPECT_EQ(mvl::query::split_time_range(february, {}, 1).size(), 1u);
    EXPECT_THROW((void)mvl::query::split_time_range(february, {}, 0), boost::system::system_error);
}

// A short range cuts the same pieces wherever it lies: before year 0, just before the epoch, around
// the end of 64-bit nanoseconds (2262-04-11T23:47:16.854775807) and long after it. The length
// of a range is taken exactly, so none of them is refused for a piece count it does not have.
TEST(SplitTimeRange, FarTimesCutAsAnyOther) {
    // Together these are the largest signed 64-bit count of nanoseconds, so one nanosecond more no
    // longer fits such a count.
    const timespec last_64bit_ns{9'223'372'036, 854'775'807};
    const timespec starts[] = {at(-5, 3, 1),   at(1965, 1, 1),       at(1969, 12, 31, 23, 59),
                               at(2200, 6, 1), at(2262, 4, 11, 23),  last_64bit_ns,
                               at(2300, 6, 1), at(9999, 12, 31, 23), at(12000, 1, 1)};
    struct step_row {
        duration step;
        // The step's length stated apart from its duration, so that the expected pieces do not
        // depend on the code under test.
        std::int64_t seconds, nanoseconds;  // its length
    };
    const step_row steps[] = {
        {{0, 0, 0, 60, 0}, 60, 0}, {{0, 0, 0, 3600, 0}, 3600, 0}, {{0, 0, 0, 0, 1}, 0, 1}};
    for (const timespec& start : starts) {
        for (const step_row& s : steps) {
            std::vector<interval> expected;
            timespec from = start;
            for (int k = 0; k < 3; ++k) {
                timespec to{from.seconds + s.seconds, from.nanoseconds + s.nanoseconds};
                // Keeps nanoseconds below one second, the form in which the split returns its time
                // points.
                to = timespec::normalized(to);
                expected.push_back({from, to});
                from = to;
            }
            // After the loop `from` is the end of the third piece, so the range is exactly three
            // steps long and nothing is clipped.
            const interval range{start, from};
            SCOPED_TRACE(::testing::Message() << start.seconds << " s " << start.nanoseconds << " ns by "
                                              << s.seconds << " s " << s.nanoseconds << " ns");
            EXPECT_EQ(mvl::query::split_time_range(range, s.step), expected);
            // A named array, since check_time_range_pieces takes a span over its ranges.
            const interval ranges[] = {range};
            EXPECT_NO_THROW(mvl::query::check_time_range_pieces(ranges, s.step));
        }
    }
}

}  // namespace
}  // namespace mvl::time
