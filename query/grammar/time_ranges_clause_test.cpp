/*
 * Exercises both time restriction grammars by running their start rules under run_top_rule and
 * comparing the resulting time_ranges_spec, the bytes consumed and the report text. The helpers
 * parse_spec and parse_generator build a fresh grammar and slot for each text, so cases cannot
 * influence each other. Expected points come from civil dates through at(), in whole seconds,
 * while times of day are counted in nanoseconds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/grammar/time_ranges_clause_parsers.h"
#include "query/grammar/top_rule.h"
#include "runtime/time/civil_days.h"

namespace {

using namespace mvl::query;
using mvl::timespec;
using mvl::time::datepart;
using mvl::time::datepart_spec;
using mvl::time::interval;
using mvl::time::relationship;

// One hour in nanoseconds, the unit of the time-of-day filters; 17:30 is therefore 17 * hour +
// hour / 2.
constexpr std::int64_t hour = 3'600'000'000'000;
const std::string ranges_text = "[RANGE(begin, end or +/-offset), ...]";

// Days since the epoch times 86,400 plus the hours as seconds. The cast to 64 bits comes before
// the multiplication, so distant years do not overflow an int.
timespec at(int y, int m, int d, int h = 0) {
    return {static_cast<std::int64_t>(mvl::time::days_from_civil(y, m, d)) * 86'400 + h * 3600, 0};
}

// Builds count adjoining one-hour intervals: each end equals the next begin, as the generator is
// expected to cut them.
std::vector<interval> hourly(const timespec& begin, int count) {
    std::vector<interval> list;
    for (int i = 0; i < count; ++i)
        list.push_back({{begin.seconds + i * 3600, 0}, {begin.seconds + (i + 1) * 3600, 0}});
    return list;
}

// The parse result together with a copy of the slot's last text, which tells how far the recording
// went even when the parse succeeded.
struct outcome {
    top_rule_outcome<time_ranges_spec> out;
    std::string slot;
    // The report continues with the query and a caret line; only the part before the first newline
    // is kept. Without a newline, find returns npos and substr keeps the whole message.
    std::string first_line() const { return out.message.substr(0, out.message.find('\n')); }
};

// The grammar holds a pointer to the slot, so the slot is declared first and outlives it. Its text
// is copied into the result before both go away.
outcome parse_spec(const std::string& text) {
    expectation_slot slot;
    time_ranges_spec_parser grammar(&slot);
    auto out = run_top_rule<time_ranges_spec>(grammar.start, slot, text);
    return {std::move(out), std::string(slot)};
}

// This grammar takes no slot; the local one exists because run_top_rule needs it for the report,
// and the grammar leaves it untouched.
outcome parse_generator(const std::string& text) {
    expectation_slot slot;
    time_ranges_generator_parser grammar;
    auto out = run_top_rule<time_ranges_spec>(grammar.start, slot, text);
    return {std::move(out), std::string(slot)};
}

TEST(TimeRangesSpecGrammar, RangesAloneLeaveTheFiltersEmpty) {
    const auto r = parse_spec("RANGE(2021-01-01, +7d)");
    ASSERT_TRUE(r.out.matched) << r.out.message;
    EXPECT_EQ(r.out.value.ranges, (std::vector<interval>{{at(2021, 1, 1), at(2021, 1, 8)}}));
    EXPECT_TRUE(r.out.value.months.empty());
    EXPECT_TRUE(r.out.value.weekdays.empty());
    EXPECT_TRUE(r.out.value.hours.empty());
    EXPECT_EQ(r.out.value.datepart, datepart_spec{});
    EXPECT_EQ(r.out.value.datepart.part, datepart::none);
}

TEST(TimeRangesSpecGrammar, AllFiveParts) {
    const std::string text =
        "[RANGE(2021-02-01, +1d), RANGE(2021-01-01, +1d)] WITH MONTHS IN RANGE(jan, mar) WITH DAYS IN "
        "[RANGE(mon, fri), RANGE(sun, sun)] WITH TIME IN RANGE(09:00, 17:30) WITH DATEPART(year, $timestamp) "
        ">= 2020";
    const auto r = parse_spec(text);
    ASSERT_TRUE(r.out.matched) << r.out.message;
    EXPECT_EQ(r.out.consumed, text.size());
    const auto& spec = r.out.value;
    // The list was written February first; the result is ordered by begin.
    EXPECT_EQ(spec.ranges,
              (std::vector<interval>{{at(2021, 1, 1), at(2021, 1, 2)}, {at(2021, 2, 1), at(2021, 2, 2)}}));
    EXPECT_EQ(spec.months, (std::vector<mvl::time::month_range>{{1, 3}}));
    // Sunday counts as 0 and Monday as 1, so RANGE(sun, sun) becomes {0, 0} and sorts before {1,
    // 5} although it was written second.
    EXPECT_EQ(spec.weekdays, (std::vector<mvl::time::weekday_range>{{0, 0}, {1, 5}}));
    EXPECT_EQ(spec.hours, (std::vector<mvl::time::time_of_day_interval>{{9 * hour, 17 * hour + hour / 2}}));
    EXPECT_EQ(spec.datepart, (datepart_spec{datepart::year, relationship::greater_equal, 2020}));
}

TEST(TimeRangesSpecGrammar, PartsOutOfOrderAreLeftToTheStatement) {
    const std::string head = "RANGE(2021-01-01, +7d) WITH TIME IN RANGE(09:00, +1h)";
    const auto r = parse_spec(head + " WITH DAYS IN RANGE(mon, fri)");
    ASSERT_TRUE(r.out.matched) << r.out.message;
    // The extra byte is the space before the second WITH: run_top_rule skips trailing whitespace
    // after a match and counts it as consumed.
    EXPECT_EQ(r.out.consumed, head.size() + 1);
    EXPECT_EQ(r.out.value.hours.size(), 1u);
    EXPECT_TRUE(r.out.value.weekdays.empty());
    EXPECT_EQ(r.slot, "DATEPART");  // the DATEPART part gave way after recording

    const auto foo = parse_spec("RANGE(2021-01-01, +7d) WITH FOO");
    ASSERT_TRUE(foo.out.matched);
    // The range text takes 22 bytes and the space after it one more; WITH is given back when FOO
    // turns out not to be DATEPART.
    EXPECT_EQ(foo.out.consumed, 23u);
    EXPECT_EQ(foo.slot, "DATEPART");

    const auto any_case = parse_spec("RANGE(2021-01-01, +7d) with months in range(JAN, Feb)");
    ASSERT_TRUE(any_case.out.matched) << any_case.out.message;
    EXPECT_EQ(any_case.out.value.months, (std::vector<mvl::time::month_range>{{1, 2}}));
}

TEST(TimeRangesSpecGrammar, ErrorsReportTheRecordedText) {
    // The report names the last recorded text, not the word that stopped the parse. The calendar
    // filters have no slot, so a misspelt fry still reports the ranges text, whereas the DATEPART
    // rows report a text recorded inside that part.
    const std::pair<std::string, std::string> rows[] = {
        {"", ranges_text},
        {"[]", ranges_text},
        {"WITH MONTHS IN RANGE(jan, feb)", ranges_text},
        {"RANGE(2021-01-01, +7d) WITH MONTHS [RANGE(jan, feb)]", ranges_text},
        {"RANGE(2021-01-01, +7d) WITH DAYS IN RANGE(mon, fry)", ranges_text},
        {"RANGE(2021-01-01, +7d) WITH TIME IN [RANGE(09:00, 10:00),]", ranges_text},
        {"RANGE(2021-01-01, +7d) WITH DATEPART(Year, $timestamp) = 2021", "'('"},
        {"RANGE(2021-01-01, +7d) WITH DATEPART(weekday, $timestamp) = 3", "')'"},
    };
    for (const auto& [text, expected] : rows) {
        const auto r = parse_spec(text);
        EXPECT_TRUE(r.out.hard_failure) << text;
        EXPECT_EQ(r.first_line(), "At line 1: expected " + expected + ".") << text;
    }
}

TEST(TimeRangesGenerator, CutsTheRangeByItsStep) {
    // The rows cover swapped ends, offsets, a shorter last piece, an empty range and zero steps.
    // With a month step, January 31 plus one month overflows 28-day February to March 3; the next
    // step would reach April 3 and is cut at March 31, the end that +2month gives. Equal ends
    // produce no interval at all.
    const std::pair<std::string, std::vector<interval>> rows[] = {
        {"RANGE(2021-01-01, 2021-01-04, 1d)",
         {{at(2021, 1, 1), at(2021, 1, 2)},
          {at(2021, 1, 2), at(2021, 1, 3)},
          {at(2021, 1, 3), at(2021, 1, 4)}}},
        {"RANGE(2021-01-04, 2021-01-01, 1d)",
         {{at(2021, 1, 1), at(2021, 1, 2)},
          {at(2021, 1, 2), at(2021, 1, 3)},
          {at(2021, 1, 3), at(2021, 1, 4)}}},
        {"RANGE(2021-01-01, +25h, 12h)",
         {{at(2021, 1, 1), at(2021, 1, 1, 12)},
          {at(2021, 1, 1, 12), at(2021, 1, 2)},
          {at(2021, 1, 2), at(2021, 1, 2, 1)}}},
        {"RANGE(2021-01-31, +2month, 1month)",
         {{at(2021, 1, 31), at(2021, 3, 3)}, {at(2021, 3, 3), at(2021, 3, 31)}}},
        {"RANGE(2021-01-01, 2021-01-03T12:00:00, 1day)",
         {{at(2021, 1, 1), at(2021, 1, 2)},
          {at(2021, 1, 2), at(2021, 1, 3)},
          {at(2021, 1, 3), at(2021, 1, 3, 12)}}},
        {"RANGE(2021-01-01, 2021-01-01, 1d)", {}},
        {"RANGE(2021-01-01, +1d, 0s)", {{at(2021, 1, 1), at(2021, 1, 2)}}},
        {"RANGE(2021-01-01, +1d, 0d)", {{at(2021, 1, 1), at(2021, 1, 2)}}},
        {"RANGE(2021-01-02, -1d, 12h)",
         {{at(2021, 1, 1), at(2021, 1, 1, 12)}, {at(2021, 1, 1, 12), at(2021, 1, 2)}}},
    };
    for (const auto& [text, expected] : rows) {
        const auto r = parse_generator(text);
        // Requiring full consumption matters because the rule may match and leave input behind,
        // which matched alone would not reveal.
        ASSERT_TRUE(r.out.matched && r.out.consumed == text.size()) << text << ": " << r.out.message;
        EXPECT_EQ(r.out.value.ranges, expected) << text;
    }
}

TEST(TimeRangesGenerator, FiltersFollowInTheirOrder) {
    const auto r = parse_generator(
        "RANGE(2021-01-01, +1d, 1h) WITH DAYS IN RANGE(mon, fri) WITH TIME IN [RANGE(13:00, 17:00), "
        "RANGE(09:00, 12:00)]");
    ASSERT_TRUE(r.out.matched) << r.out.message;
    // One day cut by 1h gives 24 pieces; the weekday and hour filters are stored beside them and
    // do not thin out the list.
    EXPECT_EQ(r.out.value.ranges, hourly(at(2021, 1, 1), 24));
    EXPECT_TRUE(r.out.value.months.empty());
    EXPECT_EQ(r.out.value.weekdays, (std::vector<mvl::time::weekday_range>{{1, 5}}));
    // Written afternoon first, yet stored in ascending order.
    EXPECT_EQ(r.out.value.hours,
              (std::vector<mvl::time::time_of_day_interval>{{9 * hour, 12 * hour}, {13 * hour, 17 * hour}}));
    EXPECT_EQ(r.out.value.datepart, datepart_spec{});

    const auto no_in = parse_generator("RANGE(2021-01-01, +1d, 1h) WITH TIME [RANGE(09:00, 12:00)]");
    EXPECT_TRUE(no_in.out.hard_failure);
    // Nothing was recorded in the slot here, so the report names the grammar element that failed.
    EXPECT_EQ(no_in.first_line(), "At line 1: expected \"in\".");
    const auto no_step = parse_generator("RANGE(2021-01-01, +1d)");
    EXPECT_TRUE(no_step.out.hard_failure);
}

// A step that never reaches the end, or one that would make an unbounded list, is refused at
// once with a located message instead of looping or exhausting memory.
TEST(TimeRangesGenerator, RefusesStepsThatDoNotAdvanceAndBoundsTheCount) {
    const std::string backwards = "the step of a range generator must move time forward";
    const std::string too_many = "a range generator makes at most " + std::to_string(max_generated_ranges) +
                                 " ranges; use a longer step";
    // The field where is the byte offset of the step's first character, after the blank: 23 for a
    // step following "RANGE(2021-01-01, +1d, ". In the 1mon -30d row the first step goes from
    // January 31 to March 3 and back to February 1, a gain of one day; the second goes from
    // February 1 to March 1 and back to January 30. Testing only the first step would therefore
    // miss it.
    const struct {
        std::string text;
        std::string message;
        std::size_t where;
    } rows[] = {
        {"RANGE(2021-01-01, +1d, -1h)", backwards, 23},
        {"RANGE(2021-01-01, +1d, 1d -24h)", backwards, 23},  // calendar and clock parts cancel out
        {"RANGE(2021-01-31, +1y, 1mon -30d)", backwards,
         23},  // advances from January 31, not from February 1
        {"RANGE(2021-01-01, +1d, -1d)", backwards, 23},
        {"RANGE(epoch, end_of_time, 1ns)", too_many, 26},
        {"RANGE(2021-01-01, +1y, 1s)", too_many, 23},
    };
    for (const auto& r : rows) {
        const auto g = parse_generator(r.text);
        EXPECT_TRUE(g.out.hard_failure) << r.text;
        EXPECT_FALSE(g.out.matched) << r.text;
        // Compares the full report: the message, the query line, then as many spaces as the offset
        // so that the caret stands under the step.
        EXPECT_EQ(g.out.message,
                  "At line 1: " + r.message + ".\n" + r.text + "\n" + std::string(r.where, ' ') + "^")
            << r.text;
    }
    // The bound itself is reachable: exactly max_generated_ranges pieces are made.
    const auto at_bound = parse_generator("RANGE(2021-01-01, +1000000s, 1s)");
    // 1,000,000 seconds cut by 1s must pass, which pins the limit as inclusive.
    ASSERT_TRUE(at_bound.out.matched) << at_bound.out.message;
    EXPECT_EQ(at_bound.out.value.ranges.size(), max_generated_ranges);
    // The last piece ends exactly at the range's end, so nothing was dropped on reaching the
    // limit.
    EXPECT_EQ(at_bound.out.value.ranges.back().end, (timespec{at(2021, 1, 1).seconds + 1'000'000, 0}));
}

}  // namespace
