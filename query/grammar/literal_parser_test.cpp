/*
 * Runs literal_parser over short texts and checks which alternative of point_value results, what
 * it holds and how much was read. The first two tests use run_top_rule, the last goes through
 * parse_literal_text and looks at the error message.
 */
#include "query/grammar/literal_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "query/grammar/grammar_texts.h"
#include "query/grammar/top_rule.h"

namespace {

using namespace mvl::query;

// Variant equality compares the alternative as well as the content, so an integer 42 does not pass
// for the double 42.0.
struct point_case {
    std::string text;
    point_value value;
    std::size_t consumed;  // with trailing whitespace
};

TEST(LiteralGrammar, TextToPointValue) {
    const double inf = std::numeric_limits<double>::infinity();
    // "42" has neither point nor exponent, so the strict real declines it and the integer takes
    // it, while "42." is already a double. "info" gives infinity from its first three bytes and
    // leaves the o.
    const point_case cases[] = {
        {"42", std::int64_t{42}, 2},
        {"+42", std::int64_t{42}, 3},
        {"042", std::int64_t{42}, 3},
        {"-42", std::int64_t{-42}, 3},
        {"2021", std::int64_t{2021}, 4},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), 19},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), 20},
        {"7 ,", std::int64_t{7}, 2},
        {"42.0", 42.0, 4},
        {"42.", 42.0, 3},
        {".5", 0.5, 2},
        {"4.2e1", 42.0, 5},
        {"1e3", 1000.0, 3},
        {"-2.5E-1", -0.25, 7},
        {"-inf", -inf, 4},
        {"Infinity", inf, 8},
        {"info", inf, 3},
        // The real alternative comes first: the bare dotted form is a double and the rest is left.
        {"10.0.0.1", 10.0, 4},
        {"ip(10.0.0.1)", std::int64_t{167772161}, 12},
        {"IP( 10 . 0 . 0 . 1 )", std::int64_t{167772161}, 20},
        {"ip(255.255.255.255)", std::int64_t{4294967295}, 19},
        {"'abc'", std::string("abc"), 5},
        {"''", std::string(), 2},
        {"' a\\'b '", std::string(" a'b "), 8},
        {"null", std::monostate(), 4},
        {"Null", std::monostate(), 4},
        {"NULL", std::monostate(), 4},
        {"nullx", std::monostate(), 4},
    };
    expectation_slot slot;
    literal_parser grammar;
    for (const auto& c : cases) {
        auto out = run_top_rule<point_value>(grammar.start, slot, c.text);
        ASSERT_TRUE(out.matched) << c.text;
        EXPECT_EQ(out.value, c.value) << c.text;
        EXPECT_EQ(out.consumed, c.consumed) << c.text;
    }
    // NaN is unequal to itself, so it cannot be a row of the table.
    auto nan = run_top_rule<point_value>(grammar.start, slot, "NaN");
    ASSERT_TRUE(nan.matched);
    ASSERT_EQ(nan.value.index(), 2u);
    EXPECT_TRUE(std::isnan(std::get<double>(nan.value)));
}

TEST(LiteralGrammar, IntegersGiveWayToDatesAndOutOfRangeValues) {
    expectation_slot slot;
    literal_parser grammar;
    // Whatever reads these (a time point, or nothing), the integer alternative must not.
    for (const char* text : {"2021-06-01", "2021 - 06", "9223372036854775808", "-9223372036854775809"}) {
        // The two dates are stopped by the '-' after the digits, with or without a blank before
        // it; the two long numbers lie one beyond the limits of int64.
        auto out = run_top_rule<point_value>(grammar.start, slot, text);
        EXPECT_FALSE(out.hard_failure) << text;
        EXPECT_FALSE(out.matched && out.value.index() == 1) << text;
    }
    // Double quotes belong to identifiers, so "abc" in them is no literal and fails softly like
    // the rest.
    for (const char* text : {"true", "", "x", "-", "\"abc\""}) {
        auto out = run_top_rule<point_value>(grammar.start, slot, text);
        EXPECT_FALSE(out.matched) << text;
        EXPECT_FALSE(out.hard_failure) << text;
    }
}

TEST(LiteralGrammar, TheAddressFormFailsHardAfterIp) {
    struct row {
        std::string text;
        std::size_t caret;
    };
    // In "ip(10.0.0)" the ')' at offset 9 stands where a third dot is required. An unclosed
    // address or string is reported at the end of the text.
    const row rows[] = {
        {"ip(256.0.0.1)", 3}, {"ip(10.0.0)", 9},   {"ip 10.0.0.1", 3},
        {"IP(1.2.3.4", 10},   {"ipx(1.2.3.4)", 2}, {"'abc", 4},
    };
    for (const auto& r : rows) {
        point_value value;
        std::string message;
        // The result is true for these hard failures.
        EXPECT_TRUE(parse_literal_text(r.text, value, message)) << r.text;
        ASSERT_NE(message.rfind('\n'), std::string::npos) << r.text;
        // Only the fixed 20-byte start and the caret are compared, which leaves the wording of the
        // expectation free.
        EXPECT_EQ(message.substr(0, 20), "At line 1: expected ") << r.text;
        EXPECT_EQ(message.substr(message.rfind('\n') + 1), std::string(r.caret, ' ') + "^") << r.text;
    }
}

}  // namespace
