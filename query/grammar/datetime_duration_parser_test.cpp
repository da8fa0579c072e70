/*
 * Tests both duration grammars by running them directly on text, without a skipper. Accepted rows
 * check the value and how many characters were read, since a grammar may stop before the end of
 * its input. Rejected rows check that the start position has not moved.
 */
#include "query/grammar/datetime_duration_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "query/grammar/top_rule.h"

namespace {

using namespace mvl::query;
using mvl::time::duration;

// The value lists years, months, days, seconds and nanoseconds in that order; consumed is the
// number of characters read.
struct row {
    std::string text;
    duration value;
    std::size_t consumed;
};

TEST(DurationGrammar, TermsListsAndArithmetic) {
    // In the first row 3w 4d gives 21 + 4 = 25 days, 5h 6min 7s gives 18000 + 360 + 7 = 18367
    // seconds, and the rest gives 8,009,010 ns. The count 4294967297 is 2^32 + 1 and keeps only
    // its low 32 bits, 1.
    const row rows[] = {
        {"1y 2mon 3w 4d 5h 6min 7s 8ms 9us 10ns", {1, 2, 25, 18367, 8009010}, 37},
        {"1500ms", {0, 0, 0, 1, 500000000}, 6},
        {"90min", {0, 0, 0, 5400, 0}, 5},
        {"1d 1d", {0, 0, 2, 0, 0}, 5},
        {"1DAY", {0, 0, 1, 0, 0}, 4},
        {"1Day", {0, 0, 1, 0, 0}, 4},
        {"2WEEKS", {0, 0, 14, 0, 0}, 6},
        {"3mon", {0, 3, 0, 0, 0}, 4},
        {"3MONTH", {0, 3, 0, 0, 0}, 6},
        {"+5d", {0, 0, 5, 0, 0}, 3},
        {"-5d", {0, 0, -5, 0, 0}, 3},
        {"-2h", {0, 0, 0, -7200, 0}, 3},
        {"4294967297d", {0, 0, 1, 0, 0}, 11},
        {"1h 1d", {0, 0, 0, 3600, 0}, 2},  // a calendar term after a clock term is not part of it
        {"1d 1h", {0, 0, 1, 3600, 0}, 5},
        {"1d  foo", {0, 0, 1, 0, 0}, 2},  // whitespace without a further term stays
        {"-1500ms", {0, 0, 0, 0, 0}, 7},  // negative nanoseconds floor the clock part at zero
        {"-500ms", {0, 0, 0, 0, 0}, 6},
        {"-1s -500ms", {0, 0, 0, 0, 0}, 10},
        {"1s -500ms", {0, 0, 0, 0, 500000000}, 9},
        {"-1s 500ms", {0, 0, 0, -1, 500000000}, 9},
        {"2h 30min", {0, 0, 0, 9000, 0}, 8},
        {"5MINUTE", {0, 0, 0, 300, 0}, 7},
        {"3NanoSecond", {0, 0, 0, 0, 3}, 11},
    };
    // One grammar object serves all the rows, so the test also shows that nothing carries over
    // from one parse to the next.
    datetime_duration_parser grammar;
    for (const auto& r : rows) {
        const char* first = r.text.data();
        duration value;
        // parse advances first past the text it matched, and the consumed count below is taken
        // from that.
        bool ok = boost::spirit::qi::parse(first, r.text.data() + r.text.size(), grammar.start, value);
        ASSERT_TRUE(ok) << r.text;
        EXPECT_EQ(value, r.value) << r.text << " -> " << value.years << "," << value.months << ","
                                  << value.days << "," << value.seconds << "," << value.nanoseconds;
        EXPECT_EQ(static_cast<std::size_t>(first - r.text.data()), r.consumed) << r.text;
    }
}

TEST(DurationGrammar, RejectedTerms) {
    datetime_duration_parser grammar;
    // These fail in different ways: a space before the unit, an identifier character after it (the
    // 2 in "1d2h"), a count beyond 64 bits, or a missing or unknown unit. The bytes \xc3\xa9 are a
    // non-ASCII letter and match no unit.
    for (const char* text : {"1 day", "5hours", "3mins", "2seconds", "1d2h", "99999999999999999999d", "d",
                             "1", "1x", "1\xc3\xa9", ""}) {
        const std::string s(text);
        const char* first = s.data();
        duration value;
        EXPECT_FALSE(boost::spirit::qi::parse(first, s.data() + s.size(), grammar.start, value)) << text;
        EXPECT_EQ(first, s.data()) << text;
    }
}

TEST(ClockDurationGrammar, NanosecondSumsOfClockTerms) {
    // The sums are plain integers: 1ns 1us 1ms is 1 + 1,000 + 1,000,000 = 1,001,001. The last row
    // is the largest signed 64-bit value and still fits.
    const struct {
        std::string text;
        std::int64_t nanoseconds;
        std::size_t consumed;
    } rows[] = {
        {"2h 30min", 9'000'000'000'000, 8}, {"1h 30min", 5'400'000'000'000, 8},
        {"-1500ms", -1'500'000'000, 7},  // plain sums: no floor at zero
        {"-500ms", -500'000'000, 6},        {"-1s -500ms", -1'500'000'000, 10},
        {"90MIN", 5'400'000'000'000, 5},    {"1ns 1us 1ms", 1'001'001, 11},
        {"1h 1d", 3'600'000'000'000, 2},    {"9223372036854775807ns", 9'223'372'036'854'775'807, 21},
    };
    time_duration_parser grammar;
    for (const auto& r : rows) {
        const char* first = r.text.data();
        std::int64_t value = 0;
        ASSERT_TRUE(boost::spirit::qi::parse(first, r.text.data() + r.text.size(), grammar.start, value))
            << r.text;
        EXPECT_EQ(value, r.nanoseconds) << r.text;
        EXPECT_EQ(static_cast<std::size_t>(first - r.text.data()), r.consumed) << r.text;
    }
    // Days and weeks are not clock units, so they fail as a first term, whereas in "1h 1d" above
    // they merely end the list.
    for (const char* text : {"1d", "1 h", "5hours", "1w", "h", ""}) {
        const std::string s(text);
        const char* first = s.data();
        std::int64_t value = 0;
        EXPECT_FALSE(boost::spirit::qi::parse(first, s.data() + s.size(), grammar.start, value)) << text;
        EXPECT_EQ(first, s.data()) << text;
    }
}

}  // namespace
