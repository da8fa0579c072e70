/*
 * Checks the range grammars from text to value: plain ranges, lists of them, sub-select ranges and
 * grouped ranges. Accepted texts go through parse_whole and are compared with expected values;
 * refused ones go through run_top_rule with an expectation_slot, which exposes the hard failure
 * and its message. Expected instants are worked out by at(), independently of the parser under
 * test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/grammar/time_range_parsers.h"
#include "query/grammar/top_rule.h"
#include "query/grammar/whole_text_parse_for_tests.h"
#include "runtime/time/civil_days.h"

namespace {

using namespace mvl::query;
using mvl::timespec;
using mvl::time::duration;
using mvl::time::interval;

// Seconds since the epoch for a civil date and time, with no nanoseconds. Hours and minutes are
// simply added, without a range check.
timespec at(int y, int m, int d, int hour = 0, int minute = 0) {
    return {
        static_cast<std::int64_t>(mvl::time::days_from_civil(y, m, d)) * 86'400 + hour * 3600 + minute * 60,
        0};
}

TEST(TimeRangeGrammar, EndsOffsetsAndOrder) {
    // The month rows show how a missing day rolls over: 2021-01-31 plus a month is 31 February,
    // three days past the 28th, hence 3 March; in the leap year 2024 it is 2 March. Mixed
    // durations apply the days first: 1 January +1d 25h is 2 January plus 25 hours, so 3 January
    // 01:00.
    const struct {
        std::string text;
        interval value;
    } rows[] = {
        {"RANGE(2021-01-01, 2021-01-02)", {at(2021, 1, 1), at(2021, 1, 2)}},
        {"range(2021-01-01,2021-01-02)", {at(2021, 1, 1), at(2021, 1, 2)}},
        {"( 2021-01-01 , 2021-01-02 )", {at(2021, 1, 1), at(2021, 1, 2)}},
        {"RANGE (2021-01-01, +1d)", {at(2021, 1, 1), at(2021, 1, 2)}},
        {"RANGE(2021-01-02, 2021-01-01)", {at(2021, 1, 1), at(2021, 1, 2)}},
        {"RANGE(2021-01-02, -1d)", {at(2021, 1, 1), at(2021, 1, 2)}},
        {"RANGE(2021-01-01, 2021-01-01)", {at(2021, 1, 1), at(2021, 1, 1)}},
        {"RANGE(2021-01-31, +1mon)", {at(2021, 1, 31), at(2021, 3, 3)}},
        {"RANGE(2024-01-31, +1month)", {at(2024, 1, 31), at(2024, 3, 2)}},
        {"RANGE(2021-03-31, -1month)", {at(2021, 3, 3), at(2021, 3, 31)}},
        {"RANGE(1969-06-01, -1h)", {at(1969, 6, 1), timespec{0, 0}}},  // clock offsets saturate at the epoch
        {"RANGE(2021-01-01, +1d 25h)", {at(2021, 1, 1), at(2021, 1, 3, 1)}},
        {"RANGE(2021-01-01T10:00, +90min)", {at(2021, 1, 1, 10), at(2021, 1, 1, 11, 30)}},
        {"RANGE(epoch, end_of_time)", {timespec{0, 0}, timespec{95'617'584'000, 0}}},
    };
    // One grammar serves all rows, which also shows that no state, such as the stored begin, leaks
    // from one parse into the next.
    time_range_parser grammar;
    for (const auto& r : rows) EXPECT_EQ(parse_whole<interval>(grammar.start, r.text), r.value) << r.text;
}

TEST(TimeRangeGrammar, ListsAreSortedWithoutExactDuplicates) {
    multi_ranges_parser<time_range_parser> grammar;
    // The first and third ranges resolve to the same interval, so one of them goes and the earlier
    // begin moves to the front.
    EXPECT_EQ(parse_whole<std::vector<interval>>(
                  grammar.start, "[RANGE(2021-01-03, +1d), RANGE(2021-01-01, +1d), RANGE(2021-01-03, +1d)]"),
              (std::vector<interval>{{at(2021, 1, 1), at(2021, 1, 2)}, {at(2021, 1, 3), at(2021, 1, 4)}}));
    // The two intervals share 2 January to 3 January and still come out as two, unmerged.
    EXPECT_EQ(
        parse_whole<std::vector<interval>>(grammar.start, "[RANGE(2021-01-01, +2d), RANGE(2021-01-02, +2d)]"),
        (std::vector<interval>{{at(2021, 1, 1), at(2021, 1, 3)}, {at(2021, 1, 2), at(2021, 1, 4)}}));
    // Equal begins alone make no duplicate; the end decides the order, shorter range first.
    EXPECT_EQ(
        parse_whole<std::vector<interval>>(grammar.start, "[RANGE(2021-01-01, +1d), RANGE(2021-01-01, +2d)]"),
        (std::vector<interval>{{at(2021, 1, 1), at(2021, 1, 2)}, {at(2021, 1, 1), at(2021, 1, 3)}}));
    // A single range without brackets gives a list of one, its ends already put in ascending
    // order.
    EXPECT_EQ(parse_whole<std::vector<interval>>(grammar.start, "RANGE(2021-01-02, -1d)"),
              (std::vector<interval>{{at(2021, 1, 1), at(2021, 1, 2)}}));
}

// After the optional word a range is required: every malformed range fails hard.
TEST(TimeRangeGrammar, MalformedRangesFailHard) {
    const struct {
        std::string text;
        // Zero-based offset of the reported position. The parenthesised body is one expected
        // element, so a mistake inside it is reported at its '(' (offset 5 after RANGE), not at
        // the faulty token. With a blank after RANGE the offset is 6, past the blank.
        std::size_t where;
    } rows[] = {
        {"[]", 1},
        {"[RANGE(2021-01-01, +1d),]", 24},
        {"[RANGE(2021-01-01, +1d)", 23},
        {"RANGE 2021-01-01, 2021-01-02", 6},
        {"RANGEX(2021-01-01, +1d)", 5},
        {"RANGE(2021-01-01 +1d)", 5},
        {"RANGE(2021-01-01, 1d)", 5},
        {"RANGE(2021-02-30, +1d)", 5},
        {"", 0},
    };
    multi_ranges_parser<time_range_parser> grammar;
    for (const auto& r : rows) {
        expectation_slot slot;
        auto out = run_top_rule<std::vector<interval>>(grammar.start, slot, r.text);
        EXPECT_TRUE(out.hard_failure) << r.text;
        const auto caret = out.message.rfind('\n');
        ASSERT_NE(caret, std::string::npos) << r.text;
        // The last line of the message must be where + 1 characters long, which puts its final
        // character at column where.
        EXPECT_EQ(out.message.size() - caret - 2, r.where) << r.text << ": " << out.message;
    }
    // Nothing recorded: the failing element describes itself.
    expectation_slot slot;
    auto out = run_top_rule<std::vector<interval>>(grammar.start, slot, "[RANGE(2021-01-01, +1d)");
    EXPECT_EQ(out.message.substr(0, out.message.find('\n')), "At line 1: expected \"]\".");
}

// The index of an end tells which kind was parsed: 0 a column, 1 a time point, 2 a signed duration
// left unresolved.
TEST(SubTimeRangeGrammar, ColumnsFirstDurationsUnresolved) {
    sub_time_range_parser grammar;
    auto range = parse_whole<sub_time_interval>(grammar.start, "RANGE($timestamp, +1h)");
    ASSERT_EQ(range.begin.index(), 0u);
    EXPECT_EQ(std::get<0>(range.begin).column, "$timestamp");
    ASSERT_EQ(range.end.index(), 2u);
    EXPECT_EQ(std::get<2>(range.end), (duration{0, 0, 0, 3600, 0}));

    range = parse_whole<sub_time_interval>(grammar.start, "RANGE(today, -1d 1500ms)");
    ASSERT_EQ(range.begin.index(), 0u);  // a bare word is a column, even a point name
    EXPECT_EQ(std::get<0>(range.begin).column, "today");
    ASSERT_EQ(range.end.index(), 2u);
    // 1500ms is split into 1 second and 500,000,000 nanoseconds before the sign is applied, and
    // the day stays in a field of its own.
    EXPECT_EQ(std::get<2>(range.end), (duration{0, 0, -1, -1, -500'000'000}));  // every field negated

    range = parse_whole<sub_time_interval>(grammar.start, "RANGE(2021-01-01, t.ts)");
    ASSERT_EQ(range.begin.index(), 1u);
    EXPECT_EQ(std::get<1>(range.begin), at(2021, 1, 1));
    ASSERT_EQ(range.end.index(), 0u);
    EXPECT_EQ(std::get<0>(range.end).table, "t");
    EXPECT_EQ(std::get<0>(range.end).column, "ts");

    range = parse_whole<sub_time_interval>(grammar.start, "(2021-01-02, 2021-01-01)");  // not reordered
    EXPECT_EQ(std::get<1>(range.begin), at(2021, 1, 2));
    EXPECT_EQ(std::get<1>(range.end), at(2021, 1, 1));

    expectation_slot slot;
    // The word now is taken as a column, which leaves "()" where the comma should be.
    EXPECT_TRUE(run_top_rule<sub_time_interval>(grammar.start, slot, "RANGE(now(), +1d)").hard_failure);
}

TEST(GroupedTimeRangeGrammar, EndsAsWrittenAndTimestampStep) {
    grouped_time_range_parser grammar;
    // The +1d is resolved against the begin, whereas the step 1h stays a duration.
    EXPECT_EQ(parse_whole<grouped_time_interval>(grammar.start, "RANGE(2021-01-01, +1d, 1h)"),
              (grouped_time_interval{at(2021, 1, 1), at(2021, 1, 2), {0, 0, 0, 3600, 0}}));
    EXPECT_EQ(parse_whole<grouped_time_interval>(grammar.start, "RANGE(2021-01-02, 2021-01-01, $TIMESTAMP)"),
              (grouped_time_interval{at(2021, 1, 2), at(2021, 1, 1), {}}));
    // One hour back from midnight gives 23:00 of the day before, so this end lies before its begin
    // and stays there.
    EXPECT_EQ(parse_whole<grouped_time_interval>(grammar.start, "RANGE(2021-01-02, -1hour, 1minute)"),
              (grouped_time_interval{at(2021, 1, 2), at(2021, 1, 1, 23), {0, 0, 0, 60, 0}}));
    // A longer word than $timestamp is refused, and so is a range that has no step.
    for (const std::string text : {"RANGE(2021-01-01, +1d, $timestampx)", "RANGE(2021-01-01, +1d)"}) {
        expectation_slot slot;
        EXPECT_TRUE(run_top_rule<grouped_time_interval>(grammar.start, slot, text).hard_failure) << text;
    }
}

}  // namespace
