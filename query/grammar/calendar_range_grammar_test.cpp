/*
 * Checks the calendar range grammars and the DATEPART condition by parsing literal texts and
 * comparing the values, the kind of failure and the recorded message. Range rows go through
 * parse_whole, while failures go through run_top_rule with an expectation_slot, which holds the
 * text that an error reports. The last test feeds parsed conditions to the range generator, so the
 * numbers given to weekday names are checked against real dates as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "query/grammar/calendar_range_parsers.h"
#include "query/grammar/top_rule.h"
#include "query/grammar/whole_text_parse_for_tests.h"
#include "runtime/time/civil_days.h"

namespace {

using namespace mvl::query;
using mvl::time::datepart;
using mvl::time::datepart_spec;
using mvl::time::relationship;
using pair = std::pair<int, int>;
using hours = mvl::time::time_of_day_interval;

// Times of day are counted in nanoseconds, so 17:30 is 17 * hour + 30 * minute.
constexpr std::int64_t hour = 3'600'000'000'000;
constexpr std::int64_t minute = 60'000'000'000;

// Pairs keep the order in which they were written: (nov, feb) must stay {11, 2} and (sat, sun)
// must stay {6, 0}, because sorting them would select the opposite part of the year or week.
TEST(CalendarRangeGrammar, MonthAndWeekdayNames) {
    months_range_parser months;
    const std::pair<std::string, pair> month_rows[] = {
        {"RANGE(jan, mar)", {1, 3}},   {"range(JANUARY, March)", {1, 3}}, {"(Jan,mar)", {1, 3}},
        {"RANGE(nov, feb)", {11, 2}},  {"RANGE(may, may)", {5, 5}},       {"RANGE(sep, December)", {9, 12}},
        {"RANGE (jun , aug)", {6, 8}},
    };
    for (const auto& [text, value] : month_rows)
        EXPECT_EQ(parse_whole<pair>(months.start, text), value) << text;
    weekdays_range_parser weekdays;
    const std::pair<std::string, pair> weekday_rows[] = {
        {"RANGE(mon, fri)", {1, 5}},  {"RANGE(sat, sun)", {6, 0}},      {"RANGE(SUNDAY, sat)", {0, 6}},
        {"(tue, Wednesday)", {2, 3}}, {"RANGE(thu, thursday)", {4, 4}}, {"RANGE(friday, monday)", {5, 1}},
    };
    for (const auto& [text, value] : weekday_rows)
        EXPECT_EQ(parse_whole<pair>(weekdays.start, text), value) << text;
    // Both grammars run on every text, so a row may fail for different reasons: "RANGE(mon, fri"
    // stops the month grammar at mon and the weekday grammar at the absent bracket. In "janu" the
    // name jan matches first, and the u left over is not the expected comma.
    for (const std::string text : {"RANGE(jan march)", "RANGE(jan, smarch)", "RANGE(janu, mar)",
                                   "RANGE jan, mar", "RANGE(mon, fri", "RANGE(, fri)"}) {
        expectation_slot slot;
        EXPECT_TRUE(run_top_rule<pair>(months.start, slot, text).hard_failure) << text;
        EXPECT_TRUE(run_top_rule<pair>(weekdays.start, slot, text).hard_failure) << text;
    }
}

// Two written times keep their order, even when the second is earlier. A signed duration is added
// to the first time and the result is put in ascending order: 09:00 with -1h gives 8h, stored as
// {8h, 9h}, and 01:00 with -2h gives -1h, stored as {-1h, 1h}.
TEST(CalendarRangeGrammar, TimesOfDayAsWrittenOrPlainSums) {
    hours_range_parser grammar;
    const std::pair<std::string, hours> rows[] = {
        {"RANGE(09:00, 17:30)", {9 * hour, 17 * hour + 30 * minute}},
        {"RANGE(17:30, 09:00)", {17 * hour + 30 * minute, 9 * hour}},  // the night, crossing midnight
        {"RANGE(22:00, 06:00)", {22 * hour, 6 * hour}},
        {"RANGE(09:00, +90min)", {9 * hour, 10 * hour + 30 * minute}},
        {"RANGE(09:00, -1h)", {8 * hour, 9 * hour}},
        {"RANGE(22:00, +4h)", {22 * hour, 26 * hour}},  // no wrap at midnight
        {"RANGE(01:00, -2h)", {-hour, hour}},
        {"RANGE(09:00, +1h 30min)", {9 * hour, 10 * hour + 30 * minute}},
        {"(09:00:30.5, 09:00:30.25)", {9 * hour + 30'500'000'000, 9 * hour + 30'250'000'000}},
    };
    for (const auto& [text, value] : rows) EXPECT_EQ(parse_whole<hours>(grammar.start, text), value) << text;
    // A day is not a clock duration, a bare sign has no amount, and 9 lacks its minutes; the other
    // two rows lack the comma and the closing bracket.
    for (const std::string text : {"RANGE(09:00 17:00)", "RANGE(09:00, +1d)", "RANGE(09:00, -)",
                                   "RANGE(9, 10)", "RANGE(09:00, 17:00"}) {
        expectation_slot slot;
        EXPECT_TRUE(run_top_rule<hours>(grammar.start, slot, text).hard_failure) << text;
    }
}

// Lists come back sorted by first value and then by second, with exact duplicates dropped: the
// repeated (6, 8) appears once. Overlapping ranges are not merged, so (1, 2) and (1, 5) both
// remain. The negative start of -1h sorts before 13h.
TEST(CalendarRangeGrammar, ListsSortAsNumbers) {
    multi_ranges_parser<months_range_parser> months;
    EXPECT_EQ(
        parse_whole<std::vector<pair>>(months.start, "[RANGE(jun, aug), RANGE(jan, feb), RANGE(jun, aug)]"),
        (std::vector<pair>{{1, 2}, {6, 8}}));
    multi_ranges_parser<weekdays_range_parser> weekdays;
    EXPECT_EQ(
        parse_whole<std::vector<pair>>(weekdays.start, "[RANGE(mon, fri), RANGE(sun, sun), RANGE(mon, tue)]"),
        (std::vector<pair>{{0, 0}, {1, 2}, {1, 5}}));
    multi_ranges_parser<hours_range_parser> times;
    EXPECT_EQ(parse_whole<std::vector<hours>>(times.start, "[RANGE(13:00, 17:00), RANGE(01:00, -2h)]"),
              (std::vector<hours>{{-hour, hour}, {13 * hour, 17 * hour}}));
}

// Values are not checked against the range of their part: day = -1 parses. A leading plus is
// accepted, and 2147483647 is the largest value that fits an int. The two-character relations must
// win over their one-character prefixes, or "<=sat" would be read as < with a stray = after it.
TEST(DatepartGrammar, Conditions) {
    const std::pair<std::string, datepart_spec> rows[] = {
        {"DATEPART(weekday, $timestamp) = monday", {datepart::weekday, relationship::equal, 1}},
        {"datepart(WEEKDAY , $TIMESTAMP) != sun", {datepart::weekday, relationship::not_equal, 0}},
        {"DATEPART(weekday,$timestamp)<=sat", {datepart::weekday, relationship::less_equal, 6}},
        {"DATEPART(year, $timestamp) >= 2020", {datepart::year, relationship::greater_equal, 2020}},
        {"DATEPART(month,$timestamp)<7", {datepart::month, relationship::less, 7}},
        {"DATEPART(day, $timestamp) = -1", {datepart::day, relationship::equal, -1}},
        {"DATEPART(year, $timestamp) != +2147483647", {datepart::year, relationship::not_equal, 2147483647}},
        {"DATEPART(month, $timestamp) > 6", {datepart::month, relationship::greater, 6}},
    };
    expectation_slot slot;
    datepart_parser grammar(&slot);
    for (const auto& [text, value] : rows) {
        auto out = run_top_rule<datepart_spec>(grammar.start, slot, text);
        // A match alone may stop early, so the consumed length is compared too.
        ASSERT_TRUE(out.matched && out.consumed == text.size()) << text << ": " << out.message;
        EXPECT_EQ(out.value, value) << text;
    }
}

// The message names the text recorded last, which is not always the element that failed. For
// "DATEPART(Year" the bracket has matched, but the part name records nothing, so the report still
// says '('. In the same way a wrong value or relation is reported as ')', and "weekdays" matches
// weekday and then meets an s where ',' was recorded.
TEST(DatepartGrammar, ErrorsNameTheMissingToken) {
    const std::pair<std::string, std::string> rows[] = {
        {"DATEPART(Year, $timestamp) = 2020", "'('"},
        {"DATEPART(hour, $timestamp) = 1", "'('"},
        {"DATEPART weekday", "'('"},
        {"DATEPART(weekday, $timestamp) = Monday", "')'"},
        {"DATEPART(weekday, $timestamp) = 1", "')'"},
        {"DATEPART(weekday, $timestamp) 1", "')'"},
        {"DATEPART(weekdays, $timestamp) = mon", "','"},
        {"DATEPART(year, timestamp) = 1", "$timestamp"},
        {"DATEPART(year, $timestamps) = 1", "$timestamp"},
        {"DATEPART(year, $timestamp = 1", "')'"},
        {"DATEPART(year, $timestamp) = 2147483648", "')'"},
    };
    for (const auto& [text, expected] : rows) {
        // A new slot for each row keeps a text recorded by an earlier row from satisfying this
        // one.
        expectation_slot slot;
        datepart_parser grammar(&slot);
        auto out = run_top_rule<datepart_spec>(grammar.start, slot, text);
        EXPECT_TRUE(out.hard_failure) << text;
        // Compares the first line of the message; without a line break, find returns npos and
        // substr keeps the whole text.
        EXPECT_EQ(out.message.substr(0, out.message.find('\n')), "At line 1: expected " + expected + ".")
            << text;
    }
    // Without the keyword the condition fails softly, leaving its own name recorded.
    expectation_slot slot;
    datepart_parser grammar(&slot);
    auto out = run_top_rule<datepart_spec>(grammar.start, slot, "DATEPARTS(year, $timestamp) = 1");
    EXPECT_FALSE(out.matched);
    EXPECT_FALSE(out.hard_failure);
    EXPECT_EQ(slot, "DATEPART");
}

// Each weekday name, through the grammar and the range generator, selects its own day.
TEST(DatepartGrammar, WeekdayNamesSelectTheirDayInTheRangeGenerator) {
    const auto day = [](int d) {
        return mvl::timespec{static_cast<std::int64_t>(mvl::time::days_from_civil(2021, 1, d)) * 86'400, 0};
    };
    // The end is exclusive, so day(11) closes the Sunday that starts at day(10). A span of exactly
    // seven days holds each weekday once, which lets one interval be expected per name.
    const mvl::time::interval week{day(4), day(11)};  // Monday 4 to Sunday 10 January 2021
    const std::pair<std::string, int> names[] = {{"mon", 4}, {"tue", 5}, {"wed", 6}, {"thu", 7},
                                                 {"fri", 8}, {"sat", 9}, {"sun", 10}};
    expectation_slot slot;
    datepart_parser grammar(&slot);
    for (const auto& [name, date] : names) {
        const auto spec =
            parse_whole<datepart_spec>(grammar.start, "DATEPART(weekday, $timestamp) = " + name);
        // Months 1 to 12 and weekdays 0 to 6 admit every day and the list of times is empty, so
        // the DATEPART condition alone narrows the week.
        const mvl::time::range_generator generator{{{1, 12}}, {{0, 6}}, {}, spec};
        EXPECT_EQ(generator.generate(week), (std::vector<mvl::time::interval>{{day(date), day(date + 1)}}))
            << name;
    }
    // Sunday is stored as 0, yet "<= sun" must select the whole week: the comparison ranks Sunday
    // last, after Saturday. Comparing the stored numbers directly would leave just the Sunday. The
    // seven adjacent days are also expected as one joined interval.
    const auto up_to_sunday =
        parse_whole<datepart_spec>(grammar.start, "DATEPART(weekday, $timestamp) <= sun");
    const mvl::time::range_generator generator{{{1, 12}}, {{0, 6}}, {}, up_to_sunday};
    EXPECT_EQ(generator.generate(week), (std::vector<mvl::time::interval>{week}));
}

}  // namespace
