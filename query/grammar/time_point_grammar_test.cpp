/*
 * Checks the time point and time of day rules directly, mostly without a skipper, by the value
 * produced and the number of characters read. Reading a prefix is a success, so many rows pin down
 * where the rule stops rather than whether it matches. The clock tests check that the names now,
 * today, yesterday and tomorrow share the reading of the enclosing parse_clock. The last test
 * covers read_time_point, which accepts whole texts only.
 */
#include <gtest/gtest.h>

#include <string>

#include "query/grammar/time_point_parsers.h"
#include "query/grammar/time_point_text.h"
#include "query/grammar/top_rule.h"
#include "runtime/platform/system_time.h"
#include "runtime/time/calendar.h"

namespace {

using namespace mvl::query;
using mvl::timespec;
namespace qi = boost::spirit::qi;

// Midnight UTC of 2021-03-04 in seconds since 1970: 18,690 days of 86,400 seconds.
constexpr std::int64_t march_4_2021 = 1'614'816'000;

// Runs a rule without a skipper; `consumed` is meaningful only when it matched.
template <class Rule, class Value>
bool parse_prefix(const Rule& rule, const std::string& text, Value& value, std::size_t& consumed) {
    // qi::parse moves this pointer past what it matched, so its distance from the start of the
    // text is the consumed count.
    const char* first = text.data();
    const bool ok = qi::parse(first, text.data() + text.size(), rule, value);
    consumed = static_cast<std::size_t>(first - text.data());
    return ok;
}

// Each row gives a text, its time point and the length of the prefix read. When a longer form does
// not fit, the rule falls back to a shorter one: 2021-02-29 is no day, so only 2021 is read and
// the value is the start of that year.
TEST(TimePointGrammar, FormsValuesAndWhatIsLeft) {
    struct row {
        std::string text;
        timespec value;
        std::size_t consumed;
    };
    // Before 1970 the seconds are negative while the nanoseconds still count forward, so the last
    // nanosecond of 1969 is {-1, 999'999'999}. Fraction digits after the ninth are read but
    // dropped, which is why that row consumes all 32 characters. The 99:99:99 row adds 362,439
    // seconds to its day and so runs past the end of the year 9999.
    const row rows[] = {
        {"1970", {0, 0}, 4},
        {"2020", {1'577'836'800, 0}, 4},
        {"1969", {-31'536'000, 0}, 4},
        {"0000", {-62'167'219'200, 0}, 4},
        {"20201", {1'577'836'800, 0}, 4},
        {"2021-03-04", {march_4_2021, 0}, 10},
        {"2021-3-4", {march_4_2021, 0}, 8},
        {"2021-03-04T05:06:07.5Z", {1'614'834'367, 500'000'000}, 22},
        {"1969-12-31T23:59:59.999999999", {-1, 999'999'999}, 29},
        {"2021-03-04t05:06z", {march_4_2021 + 18'360, 0}, 17},
        {"2021-03-04T05:06:07.123456789123", {1'614'834'367, 123'456'789}, 32},
        {"2021-03-04T05:06:07+01:00", {1'614'834'367, 0}, 19},  // no offsets: the caller meets "+01:00"
        {"2021-03-04T24:00", {march_4_2021 + 86'400, 0}, 16},   // the time of day is not range-checked
        {"9999-12-31T99:99:99.999999999", {253'402'576'839, 999'999'999}, 29},
        {"2021-01-01T10:30:", {1'609'497'000, 0}, 16},
        {"2021-03-04T10", {march_4_2021, 0}, 10},     // hours alone are no time of day
        {"2021-03-04 10:00", {march_4_2021, 0}, 10},  // nor is a space a "T"
        {"0000-02-29", {-62'162'121'600, 0}, 10},     // year 0 is a leap year
        {"2000-02-29", {951'782'400, 0}, 10},
        {"1900-02-29", {-2'208'988'800, 0}, 4},  // not a day: the year alone
        {"2021-02-29", {1'609'459'200, 0}, 4},
        {"2021-02-29T10:00", {1'609'459'200, 0}, 4},
        {"2021-13-01", {1'609'459'200, 0}, 4},
        {"2021-04-31", {1'609'459'200, 0}, 4},
        {"epoch", {0, 0}, 5},
        {"EPOCH", {0, 0}, 5},
        {"end_of_time", {95'617'584'000, 0}, 11},
        {"End_Of_Time()", {95'617'584'000, 0}, 13},
    };
    timespec_parser parser;
    for (const auto& r : rows) {
        // No row expects -7, so a rule that matched without writing its value would be caught.
        timespec value{-7, -7};
        std::size_t consumed = 0;
        ASSERT_TRUE(parse_prefix(parser.start, r.text, value, consumed)) << r.text;
        EXPECT_EQ(value, r.value) << r.text << " -> " << value.seconds << "." << value.nanoseconds;
        EXPECT_EQ(consumed, r.consumed) << r.text;
    }
}

// The parentheses count only as a complete pair directly after the name: "now ()" and "now(" both
// stop after 3 characters. Nothing is checked after a name, so "nowhere" reads as now. Only the
// length is compared, since the values depend on the clock.
TEST(TimePointGrammar, PointNamesTakeTheLongestNameAndAnOptionalPair) {
    const struct {
        std::string text;
        std::size_t consumed;
    } rows[] = {
        {"now", 3},     {"NOW", 3},     {"Now()", 5},  {"now ()", 3},   {"now(", 3},
        {"nowhere", 3}, {"today()", 7}, {"todays", 5}, {"Tomorrow", 8}, {"yesterday()", 11},
    };
    timespec_parser parser;
    for (const auto& r : rows) {
        timespec value;
        std::size_t consumed = 0;
        ASSERT_TRUE(parse_prefix(parser.start, r.text, value, consumed)) << r.text;
        EXPECT_EQ(consumed, r.consumed) << r.text;
    }
    // A year needs four digits and takes no sign, so "202" and "-2021" fail. The last text is a
    // year followed by the two UTF-8 bytes of a non-ASCII letter.
    for (const std::string text : {"", "202", "x2021", "-2021", "nope", "2021\xc3\xa9"}) {
        timespec value{-7, -7};
        std::size_t consumed = 0;
        const bool ok = parse_prefix(parser.start, text, value, consumed);
        // This text matches: the year is read and the non-ASCII bytes are left, so it skips the
        // failure checks below.
        if (text == "2021\xc3\xa9") {
            EXPECT_TRUE(ok);
            EXPECT_EQ(consumed, 4u);
            continue;
        }
        EXPECT_FALSE(ok) << text;
        EXPECT_EQ(value, (timespec{-7, -7})) << text;  // a failed parse writes nothing
    }
}

// Spins until the clock is strictly past the given tick, so that a later reading cannot equal the
// earlier one.
void wait_for_the_clock_to_pass(std::int64_t ticks) {
    while (mvl::sys::system_time_ticks() <= ticks) {
    }
}

// The clock names: bounds only, never an exact instant. They are read when parsed, not when the
// parser is built, so one parser serves parse after parse.
TEST(TimePointGrammar, ClockNamesComeFromOneReadingWithinBounds) {
    timespec_parser parser;
    // Taken after the parser is built. A parser that stored the time at construction would give a
    // "now" no later than this and fail the strict comparison below.
    std::int64_t built = mvl::sys::system_time_ticks();
    for (int parse = 0; parse < 2; ++parse) {
        wait_for_the_clock_to_pass(built);
        const std::int64_t before = mvl::sys::system_time_ticks();
        timespec now, today, yesterday, tomorrow, called;
        {
            // Holds one reading for the five names read in this block. It ends before the closing
            // bound is taken, so that bound cannot be earlier than the reading.
            const parse_clock clock;
            auto read = [&](const std::string& name) {
                timespec value;
                std::size_t consumed = 0;
                EXPECT_TRUE(parse_prefix(parser.start, name, value, consumed)) << name;
                return value;
            };
            now = read("now"), today = read("today"), yesterday = read("yesterday"),
            tomorrow = read("tomorrow");
            called = read("NOW()");
        }
        const std::int64_t after = mvl::sys::system_time_ticks();
        EXPECT_LT(mvl::time::time_of_ticks(built), now) << "parse " << parse;
        EXPECT_LE(mvl::time::time_of_ticks(before), now);
        EXPECT_LE(now, mvl::time::time_of_ticks(after));
        // The clock counts in ticks of 100 nanoseconds, so the last two digits of "now" are zero.
        EXPECT_EQ(now.nanoseconds % 100, 0);
        EXPECT_EQ(today.nanoseconds, 0);
        EXPECT_EQ(today.seconds % 86'400, 0);
        // One reading: the three midnights surround "now" even when a midnight passed meanwhile.
        EXPECT_LE(today, now);
        // Strict, unlike the check above: "now" may fall exactly on today's midnight, but never on
        // tomorrow's.
        EXPECT_LT(now, tomorrow);
        EXPECT_EQ(tomorrow.seconds - today.seconds, 86'400);
        EXPECT_EQ(today.seconds - yesterday.seconds, 86'400);
        EXPECT_EQ(called, now);  // one instant for the whole parse
        // Moves the lower bound up, so the second pass fails if the parser kept the first pass's
        // reading.
        built = after;
    }
}

// A clock given its reading: the names are that instant, whatever the wall clock says.
TEST(TimePointGrammar, AFixedParseClockGivesItsInstant) {
    timespec_parser parser;
    struct row {
        std::string name;
        timespec expected;
    };
    // 2021-03-04T05:06:07.1234567 in 100-nanosecond ticks.
    const std::int64_t ticks = (march_4_2021 + 5 * 3600 + 6 * 60 + 7) * 10'000'000 + 1'234'567;
    // 18,367 is 5 * 3600 + 6 * 60 + 7. The three day names drop the time of day, and the last two
    // names do not depend on the clock at all.
    const row rows[] = {{"now", {march_4_2021 + 18'367, 123'456'700}},
                        {"today", {march_4_2021, 0}},
                        {"yesterday", {march_4_2021 - 86'400, 0}},
                        {"tomorrow()", {march_4_2021 + 86'400, 0}},
                        {"epoch", {0, 0}},
                        {"end_of_time", {95'617'584'000, 0}}};
    // Must stay in scope for the whole loop, because the names take their instant from it while
    // they are parsed.
    const parse_clock clock(ticks);
    for (const row& r : rows) {
        timespec value;
        std::size_t consumed = 0;
        ASSERT_TRUE(parse_prefix(parser.start, r.name, value, consumed)) << r.name;
        EXPECT_EQ(value, r.expected) << r.name;
        EXPECT_EQ(consumed, r.name.size()) << r.name;
    }
}

// Two parsers, one used under a nested clock, must yield the same instant, and a parser used after
// both scopes have closed must yield a later one.
TEST(TimePointGrammar, OneParseClockForAllParsersOfAParse) {
    timespec first, second;
    std::size_t consumed = 0;
    {
        const parse_clock clock;
        timespec_parser a;
        // The wait puts the wall clock at least 20 ticks past the outer reading. If the inner
        // clock or either parser read the time again, the two values would differ.
        const std::int64_t spin_until = mvl::sys::system_time_ticks() + 20;  // two microseconds later
        while (mvl::sys::system_time_ticks() < spin_until) {
        }
        {
            const parse_clock inner;  // nested scopes keep the outer reading
            timespec_parser b;
            ASSERT_TRUE(parse_prefix(b.start, std::string("now"), second, consumed));
        }
        ASSERT_TRUE(parse_prefix(a.start, std::string("now"), first, consumed));
        // The inner scope has closed by now, and its end must not have cleared the outer reading.
        EXPECT_EQ(mvl::time::time_of_ticks(parse_clock::ticks()), first);
    }
    EXPECT_EQ(first, second);
    // Without a scope each parser reads the clock itself.
    timespec_parser c;
    timespec third;
    ASSERT_TRUE(parse_prefix(c.start, std::string("now"), third, consumed));
    // Strict because the wait above already separates the two readings by at least 20 ticks.
    EXPECT_LT(first, third);
}

// Once the point is read, a number has to follow. No digits, a letter, or a digit run too large
// for 64 bits all raise an expectation failure, instead of falling back to the time without a
// fraction.
TEST(TimePointGrammar, ABareFractionPointFailsHard) {
    timespec_parser parser;
    for (const std::string text :
         {"2021-03-04T05:06:07.", "2021-03-04T05:06:07.x", "2021-03-04T05:06:07.99999999999999999999"}) {
        timespec value;
        std::size_t consumed = 0;
        try {
            // The failure leaves as an exception, so reaching the next line means the text was
            // wrongly accepted.
            parse_prefix(parser.start, text, value, consumed);
            ADD_FAILURE() << text << " parsed";
        } catch (const qi::expectation_failure<const char*>& e) {
            EXPECT_EQ(e.what_.tag, "fraction uint") << text;
            // The date, the T, the time and the point make 20 characters, so the failure position
            // is where the digits should start.
            EXPECT_EQ(e.first, text.data() + 20) << text;  // right after the point
        }
    }
    // Inside a statement the report names the fraction when nothing else was recorded.
    expectation_slot slot;
    // The slot is still empty, so the report uses the rule's own name in angle brackets.
    // run_top_rule turns the exception into an outcome with hard_failure set.
    auto out = run_top_rule<timespec>(parser.start, slot, "2021-03-04T05:06:07.");
    EXPECT_TRUE(out.hard_failure);
    EXPECT_EQ(out.message,
              "At line 1: expected <fraction uint>.\n2021-03-04T05:06:07.\n                    ^");
}

TEST(TimeOfDayGrammar, FieldsAndFractions) {
    // A fraction is scaled by its digit count, so .5 and .500 give the same value. Digits beyond
    // nanoseconds are cut, not rounded: .1234567891 gives 123,456,789. Thirty leading zeros do not
    // overflow, and 18446744073709551615 is the largest digit run that still fits in 64 bits.
    const struct {
        std::string text;
        std::int64_t nanoseconds;
        std::size_t consumed;
    } rows[] = {
        {"5:6", 18'360'000'000'000, 3},
        {"05:06", 18'360'000'000'000, 5},
        {"05:06:07", 18'367'000'000'000, 8},
        {"05:06:07.5", 18'367'500'000'000, 10},
        {"05:06:07.500", 18'367'500'000'000, 12},
        {"05:06:07.500000000", 18'367'500'000'000, 18},
        {"05:06:07.000000001", 18'367'000'000'001, 18},
        {"05:06:07.1234567891", 18'367'123'456'789, 19},
        {"05:06:07." + std::string(30, '0') + "1", 18'367'000'000'000, 40},
        {"05:06:07.18446744073709551615", 18'367'184'467'440, 29},
        {"99:99:99", 362'439'000'000'000, 8},
        {"05:06:", 18'360'000'000'000, 5},
        {"05:06.5", 18'360'000'000'000, 5},
        {"05:067", 18'360'000'000'000, 5},
    };
    time_of_day_parser parser;
    for (const auto& r : rows) {
        // No row gives a negative time, so -1 shows up a value that was never written.
        std::int64_t value = -1;
        std::size_t consumed = 0;
        ASSERT_TRUE(parse_prefix(parser.start, r.text, value, consumed)) << r.text;
        EXPECT_EQ(value, r.nanoseconds) << r.text;
        EXPECT_EQ(consumed, r.consumed) << r.text;
    }
    // Without a skipper the blanks in "5 : 6" are not passed over, and hours alone or minutes
    // alone are no time of day.
    for (const std::string text : {"5 : 6", "5", "5:", ":06", "a:b"}) {
        std::int64_t value = -1;
        std::size_t consumed = 0;
        EXPECT_FALSE(parse_prefix(parser.start, text, value, consumed)) << text;
    }
}

TEST(TimePointText, WholeTextsOnly) {
    EXPECT_EQ(read_time_point("2021-03-04T05:06:07.5Z"), (timespec{1'614'834'367, 500'000'000}));
    EXPECT_EQ(read_time_point("2021-03-04"), (timespec{march_4_2021, 0}));
    EXPECT_EQ(read_time_point("epoch"), (timespec{0, 0}));
    // Blanks at either end count as unread text. 2021-02-29 is refused because only its year would
    // be read, and the bare fraction point gives an empty result here, not an exception.
    for (const char* text :
         {"", " 2021-03-04", "2021-03-04 ", "2021-02-29", "2021-03-04T05:06:07.", "now()x"}) {
        EXPECT_FALSE(read_time_point(text).has_value()) << text;
    }
}

}  // namespace
