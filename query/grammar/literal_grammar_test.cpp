/*
 * Pins the layout of parse error messages and the results of the IPv4 and GEOHASH64 literals. The
 * formatter and the geohash encoder are called directly, the literal grammars run through
 * run_top_rule, and the last test installs the error handler on a rule of its own. A message ends
 * with a caret line, so tests that care only about the position compare what follows its last
 * newline.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "query/grammar/literal_parsers.h"
#include "query/grammar/literal_values.h"
#include "query/grammar/parse_error.h"
#include "query/grammar/top_rule.h"

namespace {

using namespace mvl::query;

TEST(ParseError, LineNumberLineAndCaret) {
    struct row {
        std::string text;
        // Byte offset of the failure in the whole text; the formatter has to derive the line and
        // the column from it.
        std::size_t where;
        std::string expected;
        std::string message;
    };
    // Columns count bytes from the start of the line: offset 5 in "a\nbc d" lies 3 past the line
    // start at 2, and a two-byte character moves the caret by two. A CRLF counts as one line end
    // and is not shown. A tab is copied as it is and counts as one column. The end of the text is
    // a valid position, even on an empty last line.
    const row rows[] = {
        {"selekt x", 0, "statement", "At line 1: expected statement.\nselekt x\n^"},
        {"a\nbc d", 5, "X", "At line 2: expected X.\nbc d\n   ^"},
        {"a\r\nbc d", 6, "X", "At line 2: expected X.\nbc d\n   ^"},
        {"ab\r\ncd", 1, "X", "At line 1: expected X.\nab\n ^"},
        {"\tx y", 3, "X", "At line 1: expected X.\n\tx y\n   ^"},
        {"abc\n", 4, "X", "At line 2: expected X.\n\n^"},
        {"abc", 3, "X", "At line 1: expected X.\nabc\n   ^"},
        {"a\n\nb\r\nc", 6, "Y", "At line 4: expected Y.\nc\n^"},
        {"\xc3\xa9z", 2, "X", "At line 1: expected X.\n\xc3\xa9z\n  ^"},
    };
    for (const auto& r : rows) {
        // The old content shows that the message is replaced, not appended to.
        std::string message = "previous";
        // The element's own "(" must not appear, because a recorded expectation takes precedence
        // over it.
        format_parse_error(message, r.expected, r.text.data(), r.text.data() + r.text.size(),
                           r.text.data() + r.where, boost::spirit::info("literal-char", "("));
        EXPECT_EQ(message, r.message) << r.text;
    }
}

TEST(ParseError, WithoutARecordedTextTheElementDescribesItself) {
    std::string message;
    const std::string text = "f(x";
    format_parse_error(message, {}, text.data(), text.data() + 3, text.data() + 3,
                       boost::spirit::info("literal-char", ")"));
    EXPECT_EQ(message, "At line 1: expected \")\".\nf(x\n   ^");
}

TEST(Ipv4Literal, PacksOctetsMostSignificantFirst) {
    struct row {
        std::string text;
        std::uint32_t value;
    };
    const row rows[] = {
        {"IP(192.168.0.1)", 3232235521u},
        {"ip( 10 . 0 . 0 . 1 )", 167772161u},
        {"IP(0.0.0.0)", 0u},
        {"IP(255.255.255.255)", 4294967295u},
        {"Ip(010.0.0.1)", (10u << 24) | 1u},
        {"iP(1.2.3.4)", 0x01020304u},
    };
    ipv4_address_parser parser;
    expectation_slot slot;
    for (const auto& r : rows) {
        auto out = run_top_rule<std::uint32_t>(parser.start, slot, r.text);
        ASSERT_TRUE(out.matched) << r.text;
        EXPECT_EQ(out.value, r.value) << r.text;
        EXPECT_EQ(out.consumed, r.text.size()) << r.text;
    }
    // The address rule is the dotted part alone, without the word and the parentheses.
    EXPECT_EQ(run_top_rule<std::uint32_t>(parser.address, slot, "1 . 2 . 3 . 4").value, 0x01020304u);
}

TEST(Ipv4Literal, FailsHardAfterTheWordAndSoftlyWithoutIt) {
    ipv4_address_parser parser;
    expectation_slot slot;
    // Once "ip" has matched, the rest is mandatory. That includes "ipx", as the word does not
    // check the byte after it. An octet takes at most three digits, so 0010 fails where 010 is
    // accepted.
    for (const char* text :
         {"IP(256.0.0.1)", "IP(1.2.3)", "IP(1.2.3.4", "ipx(1.2.3.4)", "IP(0010.0.0.1)", "IP 1.2.3.4"}) {
        auto out = run_top_rule<std::uint32_t>(parser.start, slot, text);
        EXPECT_FALSE(out.matched) << text;
        EXPECT_TRUE(out.hard_failure) << text;
    }
    for (const char* text : {"IQ(1.2.3.4)", "(1.2.3.4)", ""}) {
        auto out = run_top_rule<std::uint32_t>(parser.start, slot, text);
        EXPECT_FALSE(out.matched) << text;
        EXPECT_FALSE(out.hard_failure) << text;
    }
    auto caret = run_top_rule<std::uint32_t>(parser.start, slot, "ipx(1.2.3.4)");
    // The caret stands at offset 2, on the x where '(' was required.
    EXPECT_EQ(caret.message.substr(caret.message.rfind('\n')), "\n  ^");
}

TEST(Geohash64, EncoderVectors) {
    struct row {
        double lat, lon;
        std::uint64_t code;
    };
    // Latitude and longitude are scaled to 32 bits each and interleaved. For 45, 90 both lie at
    // 3/4 of their range, so both begin with bits 11 and the top hex digit is F; at 1/4 both begin
    // with 01, which gives 3. The maxima give all ones at this width.
    const row rows[] = {
        {0, 0, 0xC000000000000000ull},     {-90, -180, 0},
        {90, 180, 0xFFFFFFFFFFFFFFFFull},  {45, 90, 0xF000000000000000ull},
        {-45, -90, 0x3000000000000000ull}, {48.8566, 2.3522, 0xD0139DF00E312E7Aull},
    };
    for (const auto& r : rows)
        EXPECT_EQ(encode_geohash64_point(r.lat, r.lon), r.code) << r.lat << "," << r.lon;

    geohash64_value untouched{7, 9};
    // A precision outside 1 to 32 is refused before the output is touched. A coordinate out of
    // range is refused later, when code is already 0 and precision already stored.
    EXPECT_EQ(encode_geohash64(90, -90, 180, -180, 0, 0, 0, &untouched), -1);
    EXPECT_EQ(encode_geohash64(90, -90, 180, -180, 0, 0, 33, &untouched), -1);
    EXPECT_EQ(untouched.code, 7u);
    EXPECT_EQ(untouched.precision, 9u);
    EXPECT_EQ(encode_geohash64(90, -90, 180, -180, 91, 0, 32, &untouched), -1);
    EXPECT_EQ(untouched.code, 0u);
    EXPECT_EQ(untouched.precision, 32u);
    EXPECT_EQ(encode_geohash64(90, -90, 180, -180, 0, 0, 32, nullptr), -1);
    // Below 32 bits a coordinate at its maximum gives the cell 2^p (bit p interleaved like the others).
    geohash64_value small;
    // Latitude 90 gives 2^4 = 16, and its bit 4 lands on bit 2 * 4 = 8; longitude at its minimum
    // adds nothing.
    ASSERT_EQ(encode_geohash64(90, -90, 180, -180, 90, -180, 4, &small), 0);
    EXPECT_EQ(small.code, 1ull << 8);
}

TEST(Geohash64, GrammarChecksRangesAndFailsHardOnRejectedCoordinates) {
    geohash64_parser parser;
    expectation_slot slot;
    struct row {
        std::string text;
        std::uint64_t code;
    };
    const row rows[] = {
        {"GEOHASH64(90, 180)", 0xFFFFFFFFFFFFFFFFull},
        {"GEOHASH64(-90.0, -180.0)", 0},
        {"geohash64(0,0)", 0xC000000000000000ull},
        {"GeoHash64 ( 45 , 90 )", 0xF000000000000000ull},
        {"GEOHASH64(4.88566e1, 2.3522)", 0xD0139DF00E312E7Aull},
    };
    for (const auto& r : rows) {
        auto out = run_top_rule<std::uint64_t>(parser.start, slot, r.text);
        ASSERT_TRUE(out.matched) << r.text;
        EXPECT_EQ(out.value, r.code) << r.text;
    }
    struct failure {
        std::string text;
        std::size_t caret;  // column of the reported position
    };
    // The word and '(' take 10 bytes, so a refused first number is reported at 10, or at 11 after
    // a blank, and a second one after "0, " at 13. In GEOHASH64X the X stands at 9, where '(' is
    // required.
    const failure failures[] = {
        {"GEOHASH64( 90.0001, 0)", 11},  // a vetoed number reports where it begins
        {"GEOHASH64(0, 181)", 13},      {"GEOHASH64(0, -180.5)", 13}, {"GEOHASH64(nan, 0)", 10},
        {"GEOHASH64(inf, 0)", 10},      {"GEOHASH64(0 0)", 12},       {"GEOHASH64X(0,0)", 9},
    };
    for (const auto& f : failures) {
        auto out = run_top_rule<std::uint64_t>(parser.start, slot, f.text);
        EXPECT_FALSE(out.matched) << f.text;
        ASSERT_TRUE(out.hard_failure) << f.text;
        EXPECT_EQ(out.message.substr(out.message.rfind('\n') + 1), std::string(f.caret, ' ') + "^") << f.text;
    }
}

}  // namespace

namespace {

TEST(ParseError, TheInstalledHandlerReadsTheSlotWhenTheFailureHappens) {
    namespace qi = boost::spirit::qi;
    using namespace mvl::query;
    // The slot holds one text when the handler is installed and another when the parse fails; the
    // message has to show the second.
    expectation_slot slot = "at attachment";
    expect_parser_base base(&slot);
    std::string message = "earlier";
    qi::rule<lex::iterator, lex::skipper> start = lex::word("go") > lex::expect_text(base, "later") > '(';
    install_error_handler(start, message, slot);
    const std::string text = "\n go !";
    const char* first = text.data();
    EXPECT_FALSE(qi::phrase_parse(first, text.data() + text.size(), start, lex::skipper()));
    EXPECT_EQ(message, "At line 2: expected later.\n go !\n    ^");

    message = "untouched";
    const std::string soft = "stop";
    first = soft.data();
    EXPECT_FALSE(qi::phrase_parse(first, soft.data() + soft.size(), start, lex::skipper()));
    EXPECT_EQ(message, "untouched");  // a quiet mismatch never reaches the handler
}

}  // namespace
