/*
 * Checks how range_generator cuts a base interval down to the parts that match month sets, weekday
 * sets, times of day and one date-part condition. A table test builds a generator from a row, runs
 * it over the row's base and compares the pieces exactly with hand-written ones. Smaller tests
 * cover the expansion of wrapping sets, the place of Sunday in comparisons and the two ends of the
 * representable years. Intervals are half-open, so a piece ending at midnight does not touch the
 * day that starts there.
 */
#include "runtime/time/range_generator.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "runtime/time/calendar_testing.h"
#include "runtime/time/civil_days.h"
#include "runtime/time/timestamp_text.h"

namespace mvl::time {
// Readable failures: intervals print as their UTC texts.
std::ostream& operator<<(std::ostream& os, const interval& i) {
    // Stands in mvl::time, the namespace of interval, so that gtest finds it by argument-dependent
    // lookup. The text is made from the seconds alone: intervals that differ just in nanoseconds
    // compare unequal yet print alike.
    return os << "[" << format_timestamp(i.begin.seconds) << ", " << format_timestamp(i.end.seconds) << ")";
}
}  // namespace mvl::time

namespace mvl::time {
namespace {

using testing::at;
// Both ends are midnights and the second is exclusive: days(2021, 2, 1, 2021, 3, 1) is the whole
// of February.
interval days(int y, int m, int d, int y2, int m2, int d2) {
    return {at(y, m, d), at(y2, m2, d2)};
}
// Times of day are counted in nanoseconds from midnight, so 9 * hour_ns is 09:00.
constexpr std::int64_t hour_ns = 3'600'000'000'000;

// Range ends are inclusive, so {1, 12} is the full year and {2, 2} is February alone.
const std::vector<month_range> all_months{{1, 12}};
// Weekdays in these ranges run from 0 for Sunday to 6 for Saturday; {5, 6} is Friday and Saturday.
const std::vector<weekday_range> all_weekdays{{0, 6}};

TEST(RangeGenerator, Table) {
    struct row {
        const char* what;
        std::vector<month_range> months;
        std::vector<weekday_range> weekdays;
        std::vector<time_of_day_interval> times;
        // Left as {} the condition filters nothing, as the rows without a date part show.
        datepart_spec condition;
        interval base;
        // Pieces in time order; an empty list means that nothing in the base matches.
        std::vector<interval> expected;
    };
    // 1 January 2021 is a Friday, which fixes the weekday rows: the Sundays are 3 and 10 January,
    // so "weekday != 7" breaks at both. Touching whole days join into one piece, but pieces made
    // by times of day stay apart, even where 22:00 to midnight meets midnight to 06:00. Day 31
    // gives no piece for February, April or June. The value 2021 + 65536 equals 2021 in its low 16
    // bits, so a comparison narrowed to 16 bits would match it by mistake.
    const row rows[] = {
        {"one month",
         {{2, 2}},
         all_weekdays,
         {},
         {},
         days(2021, 1, 1, 2021, 4, 1),
         {days(2021, 2, 1, 2021, 3, 1)}},
        {"Friday and Saturday merge",
         all_months,
         {{5, 6}},
         {},
         {},
         {at(2021, 1, 1, 12), at(2021, 1, 3)},
         {{at(2021, 1, 1, 12), at(2021, 1, 3)}}},
        {"time of day clipped away on the first day",
         all_months,
         {{5, 6}},
         {{9 * hour_ns, 10 * hour_ns}},
         {},
         {at(2021, 1, 1, 12), at(2021, 1, 3)},
         {{at(2021, 1, 2, 9), at(2021, 1, 2, 10)}}},
        {"day 31",
         all_months,
         all_weekdays,
         {},
         {datepart::day, relationship::equal, 31},
         days(2021, 1, 1, 2021, 7, 1),
         {days(2021, 1, 31, 2021, 2, 1), days(2021, 3, 31, 2021, 4, 1), days(2021, 5, 31, 2021, 6, 1)}},
        {"month != 1",
         all_months,
         all_weekdays,
         {},
         {datepart::month, relationship::not_equal, 1},
         days(2021, 1, 1, 2022, 3, 1),
         {days(2021, 2, 1, 2022, 1, 1), days(2022, 2, 1, 2022, 3, 1)}},
        {"weekday != 7 leaves out Sundays",
         all_months,
         all_weekdays,
         {},
         {datepart::weekday, relationship::not_equal, 7},
         days(2021, 1, 1, 2021, 1, 11),
         {days(2021, 1, 1, 2021, 1, 3), days(2021, 1, 4, 2021, 1, 10)}},
        {"weekday < 8 is the whole week",
         all_months,
         all_weekdays,
         {},
         {datepart::weekday, relationship::less, 8},
         days(2021, 1, 1, 2021, 1, 11),
         {days(2021, 1, 1, 2021, 1, 11)}},
        {"weekday = 1 (Monday)",
         all_months,
         all_weekdays,
         {},
         {datepart::weekday, relationship::equal, 1},
         days(2021, 1, 1, 2021, 1, 12),
         {days(2021, 1, 4, 2021, 1, 5), days(2021, 1, 11, 2021, 1, 12)}},
        {"wrapping month range",
         {{11, 2}},
         all_weekdays,
         {},
         {},
         days(2021, 1, 1, 2022, 1, 1),
         {days(2021, 1, 1, 2021, 3, 1), days(2021, 11, 1, 2022, 1, 1)}},
        {"year = 2021",
         all_months,
         all_weekdays,
         {},
         {datepart::year, relationship::equal, 2021},
         days(2020, 6, 1, 2022, 6, 1),
         {days(2021, 1, 1, 2022, 1, 1)}},
        {"year >= 2022",
         all_months,
         all_weekdays,
         {},
         {datepart::year, relationship::greater_equal, 2022},
         days(2020, 6, 1, 2022, 6, 1),
         {days(2022, 1, 1, 2022, 6, 1)}},
        {"year < 2021",
         all_months,
         all_weekdays,
         {},
         {datepart::year, relationship::less, 2021},
         days(2020, 6, 1, 2022, 6, 1),
         {days(2020, 6, 1, 2021, 1, 1)}},
        {"year != 2021 leaves out that year only",
         all_months,
         all_weekdays,
         {},
         {datepart::year, relationship::not_equal, 2021},
         days(2020, 6, 1, 2022, 6, 1),
         {days(2020, 6, 1, 2021, 1, 1), days(2022, 1, 1, 2022, 6, 1)}},
        {"year > the largest value matches nothing",
         all_months,
         all_weekdays,
         {},
         {datepart::year, relationship::greater, std::numeric_limits<std::int32_t>::max()},
         days(2021, 1, 1, 2021, 3, 1),
         {}},
        {"year < the smallest value matches nothing",
         all_months,
         all_weekdays,
         {},
         {datepart::year, relationship::less, std::numeric_limits<std::int32_t>::min()},
         days(2021, 1, 1, 2021, 3, 1),
         {}},
        {"year <= the largest value keeps the range",
         all_months,
         all_weekdays,
         {},
         {datepart::year, relationship::less_equal, std::numeric_limits<std::int32_t>::max()},
         days(2021, 1, 1, 2021, 3, 1),
         {days(2021, 1, 1, 2021, 3, 1)}},
        {"year = 2021 + 65536 is not 2021",
         all_months,
         all_weekdays,
         {},
         {datepart::year, relationship::equal, 2021 + 65536},
         days(2021, 1, 1, 2021, 3, 1),
         {}},
        {"year with times of day on weekdays",
         all_months,
         {{1, 1}},
         {{0, hour_ns}},
         {datepart::year, relationship::equal, 2021},
         days(2020, 12, 28, 2021, 1, 12),
         {{at(2021, 1, 4), at(2021, 1, 4, 1)}, {at(2021, 1, 11), at(2021, 1, 11, 1)}}},
        {"a time of day ending before it starts is the night of every day",
         all_months,
         all_weekdays,
         {{22 * hour_ns, 6 * hour_ns}},
         {},
         days(2021, 1, 1, 2021, 1, 3),
         {{at(2021, 1, 1), at(2021, 1, 1, 6)},
          {at(2021, 1, 1, 22), at(2021, 1, 2)},
          {at(2021, 1, 2), at(2021, 1, 2, 6)},
          {at(2021, 1, 2, 22), at(2021, 1, 3)}}},
        {"month < 1 is empty",
         all_months,
         all_weekdays,
         {},
         {datepart::month, relationship::less, 1},
         days(2021, 1, 1, 2022, 1, 1),
         {}},
        {"day > 29 in February of a common year",
         {{2, 3}},
         all_weekdays,
         {},
         {datepart::day, relationship::greater, 29},
         days(2021, 1, 1, 2022, 1, 1),
         {days(2021, 3, 30, 2021, 4, 1)}},
        {"a range ending at midnight drops the empty last day",
         all_months,
         {{0, 0}},
         {},
         {},
         days(2021, 1, 1, 2021, 1, 10),
         {days(2021, 1, 3, 2021, 1, 4)}},
        {"unknown part",
         all_months,
         all_weekdays,
         {},
         {static_cast<datepart>(2), relationship::equal, 1},
         days(2021, 1, 1, 2021, 2, 1),
         {}},
        {"two time-of-day intervals are not merged",
         all_months,
         all_weekdays,
         {{0, hour_ns}, {hour_ns, 2 * hour_ns}},
         {},
         days(2021, 1, 1, 2021, 1, 2),
         {{at(2021, 1, 1), at(2021, 1, 1, 1)}, {at(2021, 1, 1, 1), at(2021, 1, 1, 2)}}},
    };
    for (const auto& r : rows) {
        const range_generator g{r.months, r.weekdays, r.times, r.condition};
        // Vector equality also checks the order and the cuts: two touching pieces where one merged
        // piece is expected fail, though they cover the same time.
        EXPECT_EQ(g.generate(r.base), r.expected) << r.what;
    }
}

TEST(RangeGenerator, SetsExpandWithWrapping) {
    // A first value above the last wraps round: {11, 2} is 11, 12, 1, 2, and {5, 1} is 5, 6, 0, 1.
    // Several ranges add up, so June joins the winter months.
    const range_generator g{{{11, 2}, {6, 6}}, {{5, 1}}, {}, {}};
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(g.has_month(m), m >= 11 || m <= 2 || m == 6) << m;
    for (int w = 0; w <= 6; ++w) EXPECT_EQ(g.has_weekday(w), w >= 5 || w <= 1) << w;
    // A range with an end out of bounds is dropped whole, not clipped: {0, 13} does not become 1
    // to 12. Nor is weekday 7 read as Sunday here, although a weekday condition accepts it as
    // such.
    const range_generator bad{{{0, 13}}, {{7, 7}}, {}, {}};
    // Asks for 0 and 13 too, so has_month has to answer false for numbers that are no month.
    for (int m = 0; m <= 13; ++m) EXPECT_FALSE(bad.has_month(m));
    EXPECT_FALSE(bad.has_weekday(0));
}

// The query grammar numbers Sunday 0; the generator's relations run Monday first, Sunday last.
TEST(RangeGenerator, WeekdayConditionSelectsTheWrittenDay) {
    const interval week = days(2021, 1, 4, 2021, 1, 11);  // Monday 4 to Sunday 10 January
    for (int written = 0; written <= 6; ++written) {
        // Monday is written 1 and falls on the 4th, Saturday is 6 and falls on the 9th, hence 3 +
        // written. Sunday, written 0, closes the week on the 10th and needs its own case.
        const int day_of_month = written == 0 ? 10 : 3 + written;
        const range_generator g{
            all_months, all_weekdays, {}, {datepart::weekday, relationship::equal, written}};
        EXPECT_EQ(g.generate(week),
                  (std::vector<interval>{days(2021, 1, day_of_month, 2021, 1, day_of_month + 1)}))
            << written;
    }
    // Sunday compares as the last day although it is written 0. So "<= Sunday" is the full week,
    // "> Sunday" is empty, and "<" and "!=" both leave Monday to Saturday.
    const struct {
        relationship rel;
        std::vector<interval> expected;
    } sunday_rows[] = {
        {relationship::less_equal, {week}},
        {relationship::less, {days(2021, 1, 4, 2021, 1, 10)}},
        {relationship::greater_equal, {days(2021, 1, 10, 2021, 1, 11)}},
        {relationship::greater, {}},
        {relationship::not_equal, {days(2021, 1, 4, 2021, 1, 10)}},
    };
    for (const auto& r : sunday_rows) {
        const range_generator g{all_months, all_weekdays, {}, {datepart::weekday, r.rel, 0}};
        EXPECT_EQ(g.generate(week), r.expected) << static_cast<int>(r.rel);
    }
}

}  // namespace

namespace {

// Ranges reaching past the years a civil date holds are refused rather than cut at a wrapped
// year; the outermost representable days still give their pieces.
TEST(RangeGenerator, RangesBeyondTheRepresentableYearsAreRefused) {
    const range_generator whole{all_months, all_weekdays, {}, {}};
    const range_generator december{{{12, 12}}, all_weekdays, {}, {}};
    const range_generator mondays{all_months, {{1, 1}}, {}, {}};
    // Seconds from the epoch. 2^40 is about 34,800 years, already past year 32766, while its day
    // number is small. 2^47 is about 1.63 billion days, which still fits 32 bits; 2^62 gives a day
    // number that does not, so a check made after narrowing could miss it.
    const std::int64_t big[] = {std::int64_t{1} << 40, std::int64_t{1} << 47, std::int64_t{1} << 62};
    for (const std::int64_t end : big) {
        SCOPED_TRACE(end);
        EXPECT_THROW(whole.generate({{0, 0}, {end, 0}}), std::out_of_range);
        // A weekday filter must not hide the refusal by skipping the days out of reach.
        EXPECT_THROW(mondays.generate({{0, 0}, {end, 0}}), std::out_of_range);
        EXPECT_THROW(whole.generate({{-end, 0}, {0, 0}}), std::out_of_range);
    }
    // The midnight after the last representable day is a day the calendar cannot name.
    EXPECT_THROW(whole.generate({at(32766, 12, 31), at(32767, 1, 1)}), std::out_of_range);
    // One second before the first midnight of year -32767 belongs to year -32768, so the base
    // starts one day too early.
    EXPECT_THROW(whole.generate({{at(-32767, 1, 1).seconds - 1, 0}, at(-32767, 1, 2)}), std::out_of_range);

    // Ends at 23:00, not at midnight: the last day is touched, yet no later day has to be named to
    // close the piece.
    const interval last_december{at(32766, 12, 1), at(32766, 12, 31, 23)};
    EXPECT_EQ(december.generate(last_december), std::vector<interval>{last_december});
    const interval first_days = days(-32767, 1, 1, -32767, 1, 3);
    EXPECT_EQ(whole.generate(first_days), std::vector<interval>{first_days});
    const interval last_mondays{at(32766, 12, 1), at(32766, 12, 31, 23)};
    // The Mondays are 5, 12, 19 and 26 December, so the piece of the last one closes at a midnight
    // that can still be named.
    EXPECT_EQ(mondays.generate(last_mondays).size(), 4u);
}

}  // namespace
}  // namespace mvl::time
