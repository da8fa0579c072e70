/*
 * Checks how append_range adds empty buckets to a timestamped column, mostly with a count column
 * built from literal rows. A test builds its column, runs fill_buckets over ranges with a step,
 * then compares the resulting times, and in several tests the values, with the complete expected
 * list, so that a missing, doubled or misplaced row fails. Most times are whole hours after one
 * fixed midnight, while the calendar cases give full dates. The column is changed in place, so
 * results are read after the call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/execution/column_fills.h"
#include "query/planner/timestamped_column.h"
#include "runtime/time/civil_days.h"

namespace mvl::query {
namespace append_range_cases {
namespace {

constexpr std::int64_t hour = 3600;

// The cast makes the product a 64-bit one, and ns is stored as given with no carry into the
// seconds.
mvl::timespec at_day(int year, int month, int day, std::int64_t seconds = 0, std::int64_t ns = 0) {
    return {
        static_cast<std::int64_t>(time::days_from_civil(year, month, day)) * time::seconds_per_day + seconds,
        ns};
}

const mvl::timespec midnight = at_day(2025, 3, 10);

// The second argument is nanoseconds: hours(1, 500'000'000) is half a second after 01:00, not half
// past one.
mvl::timespec hours(std::int64_t h, std::int64_t ns = 0) {
    return {midnight.seconds + h * hour, ns};
}

// A count column holding the given (time, count) rows in the order given.
timestamped_column count_column(const std::vector<std::pair<mvl::timespec, std::int64_t>>& rows) {
    timestamped_column c(3, count_column_type);
    c.set_aggregation(aggregation_type::count);
    for (const auto& [t, v] : rows) c.append(t, std::int64_t{v});
    return c;
}

void fill_buckets(timestamped_column& c, const std::vector<time::interval>& ranges,
                  const time::duration& step) {
    append_range(c, ranges, step);
}

std::vector<mvl::timespec> times_of(const timestamped_column& c) {
    return c.rows<int64_rows>().times;
}

// The range 00:00 to 04:00 in hourly steps asks for 0, 1, 2 and 3. The rows at 0 and 2 keep their
// counts 5 and 3, the gaps at 1 and 3 get 0, and 4 is left out because it equals the end.
TEST(AppendRange, MissingBucketsGetTheEmptyCountAndEndIsExclusive) {
    timestamped_column c = count_column({{hours(0), 5}, {hours(2), 3}});
    fill_buckets(c, {{hours(0), hours(4)}}, time::duration{0, 0, 0, hour, 0});
    const auto& r = c.rows<int64_rows>();
    EXPECT_EQ(r.times, (std::vector<mvl::timespec>{hours(0), hours(1), hours(2), hours(3)}));
    EXPECT_EQ(r.values, (std::vector<std::int64_t>{5, 0, 3, 0}));
    EXPECT_EQ(c.type(), count_column_type);
}

// A row half a second after 01:00 does not fill the 01:00 bucket, so a zero row is added just
// before it and the column ends with three rows, not two.
TEST(AppendRange, OnlyAnExactTimeCountsAsPresent) {
    timestamped_column c = count_column({{hours(0), 1}, {hours(1, 500'000'000), 2}});
    fill_buckets(c, {{hours(0), hours(2)}}, time::duration{0, 0, 0, hour, 0});
    const auto& r = c.rows<int64_rows>();
    EXPECT_EQ(r.times, (std::vector<mvl::timespec>{hours(0), hours(1), hours(1, 500'000'000)}));
    EXPECT_EQ(r.values, (std::vector<std::int64_t>{1, 0, 2}));
}

// The first range adds 0, 1 and 2; the second finds 1 and 2 and adds 3; the third finds all four.
// Testing only the rows present at the start would give duplicates.
TEST(AppendRange, OverlappingRangesFindTheRowsEarlierRangesAdded) {
    timestamped_column c = count_column({});
    fill_buckets(c, {{hours(0), hours(3)}, {hours(1), hours(4)}, {hours(0), hours(4)}},
                 time::duration{0, 0, 0, hour, 0});
    EXPECT_EQ(times_of(c), (std::vector<mvl::timespec>{hours(0), hours(1), hours(2), hours(3)}));
}

// Each bucket is stepped from the one before, not from the begin. January 31 plus a month is
// February 31, which runs over to March 3 in 2025, and the next step gives April 3, not March 31.
// Years and months are applied before days: 2023-02-28 plus a year and a day is 2024-02-29. In the
// nanosecond case 10.6 s goes to 11.3 s, and the next step hits the end at 12.0 s exactly, so it
// is left out.
TEST(AppendRange, CalendarStepsKeepTheDayOfTheMonthAndCountOn) {
    struct calendar_case {
        std::string name;
        mvl::timespec begin;
        mvl::timespec end;
        time::duration step;
        std::vector<mvl::timespec> buckets;
    };
    const calendar_case cases[] = {
        {"month from Jan 31",
         at_day(2025, 1, 31),
         at_day(2025, 4, 10),
         {0, 1, 0, 0, 0},
         {at_day(2025, 1, 31), at_day(2025, 3, 3), at_day(2025, 4, 3)}},
        {"month from Jan 31, leap year",
         at_day(2024, 1, 31),
         at_day(2024, 4, 10),
         {0, 1, 0, 0, 0},
         {at_day(2024, 1, 31), at_day(2024, 3, 2), at_day(2024, 4, 2)}},
        {"month keeps the time of day",
         at_day(2025, 11, 15, 6 * hour),
         at_day(2026, 2, 1),
         {0, 1, 0, 0, 0},
         {at_day(2025, 11, 15, 6 * hour), at_day(2025, 12, 15, 6 * hour), at_day(2026, 1, 15, 6 * hour)}},
        {"year and days",
         at_day(2023, 2, 28),
         at_day(2026, 1, 1),
         {1, 0, 1, 0, 0},
         {at_day(2023, 2, 28), at_day(2024, 2, 29), at_day(2025, 3, 2)}},
        {"before 1970",
         at_day(1969, 12, 31, 12 * hour),
         at_day(1970, 1, 2),
         {0, 0, 0, 12 * hour, 0},
         {at_day(1969, 12, 31, 12 * hour), at_day(1970, 1, 1), at_day(1970, 1, 1, 12 * hour)}},
        {"nanosecond carry",
         {10, 600'000'000},
         {12, 0},
         {0, 0, 0, 0, 700'000'000},
         {{10, 600'000'000}, {11, 300'000'000}}},
    };
    for (const calendar_case& k : cases) {
        SCOPED_TRACE(k.name);
        timestamped_column c = count_column({});
        fill_buckets(c, {{k.begin, k.end}}, k.step);
        EXPECT_EQ(times_of(c), k.buckets);
    }
}

// Stepping with such a duration would never reach the end of the range. The last step has a
// positive month, yet from March 10 it leads to April 10 and back 31 days to March 10, so the sign
// of a single field does not decide.
TEST(AppendRange, StepsThatDoNotMoveForwardAddNothing) {
    const time::duration steps[] = {
        {0, 0, 0, 0, 0},  {0, 0, 0, -hour, 0}, {0, 0, 0, 0, -1},
        {0, -1, 0, 0, 0}, {0, 1, -31, 0, 0},  // a month back by more days than the month has
    };
    for (const time::duration& step : steps) {
        SCOPED_TRACE(std::to_string(step.months) + " months " + std::to_string(step.days) + " days " +
                     std::to_string(step.seconds) + " s " + std::to_string(step.nanoseconds) + " ns");
        timestamped_column c = count_column({{hours(2), 4}});
        fill_buckets(c, {{hours(0), hours(4)}}, step);
        EXPECT_EQ(times_of(c), (std::vector<mvl::timespec>{hours(2)}));
    }
}

// With no count to put into a gap, 03:00 and 04:00 stay absent. Both rows at 02:00 survive, and
// 1.0 stays ahead of 3.0 because it was appended first.
TEST(AppendRange, AnEmptyResultThatIsNullOnlySortsTheRowsStably) {
    timestamped_column c(3, 0);
    c.set_aggregation(aggregation_type::first);
    c.append(hours(2), 1.0);
    c.append(hours(0), 2.0);
    c.append(hours(2), 3.0);
    c.append(hours(1), 4.0);
    fill_buckets(c, {{hours(0), hours(5)}}, time::duration{0, 0, 0, hour, 0});
    const auto& r = c.rows<double_rows>();
    EXPECT_EQ(r.times, (std::vector<mvl::timespec>{hours(0), hours(1), hours(2), hours(2)}));
    EXPECT_EQ(r.values, (std::vector<double>{2.0, 4.0, 1.0, 3.0}));
}

TEST(AppendRange, UnsortedRowsAreSortedBeforeThePresenceTest) {
    // Unsorted rows would hide 03:00 from a binary search and duplicate it.
    timestamped_column c = count_column({{hours(3), 7}, {hours(0), 1}, {hours(1), 2}});
    fill_buckets(c, {{hours(0), hours(4)}}, time::duration{0, 0, 0, hour, 0});
    const auto& r = c.rows<int64_rows>();
    EXPECT_EQ(r.times, (std::vector<mvl::timespec>{hours(0), hours(1), hours(2), hours(3)}));
    // The values move with their times: 7 was appended first and ends last, at 03:00, while only
    // 02:00 is new.
    EXPECT_EQ(r.values, (std::vector<std::int64_t>{1, 2, 0, 7}));
}

}  // namespace
}  // namespace append_range_cases
}  // namespace mvl::query
