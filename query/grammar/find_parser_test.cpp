/*
 * Pins down the FIND grammar from both ends: the request a text produces and the exact report a
 * bad text gives. The table tests go through parse_find_text and compare whole requests or whole
 * messages, so a changed expectation text or caret position fails here. The later tests drive the
 * start rule directly, through run_top_rule or phrase_parse, to see what the text entry does not
 * show: soft against hard failure, the consumed length, a reused attribute and a missing slot.
 */
#include "query/grammar/find_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/grammar/grammar_texts.h"
#include "query/grammar/name_tables.h"
#include "query/grammar/symbols_parser.h"
#include "query/grammar/top_rule.h"
#include "runtime/errors/layer_categories.h"

namespace {

using namespace mvl::query;
using request = find_request;

// Builds the alternative by index, as the grammar's own actions do, so both depend on the same two
// index constants.
tag_part lit(const std::string& text) {
    return tag_part(std::in_place_index<literal_tag_part>, text);
}
const tag_part table = tag_part(std::in_place_index<table_tag_part>);

request::tag tag(std::vector<tag_part> parts) {
    return {std::move(parts)};
}
request::negation not_tag(std::vector<tag_part> parts) {
    return {tag(std::move(parts))};
}
request::entry_type type(std::uint8_t code) {
    return {code};
}

struct value_case {
    std::string text;
    request expected;
};

// The rows also fix some quieter rules: a double-quoted "$table" is still a reference, blanks are
// skipped between tokens but kept inside quotes, empty literals are accepted, and a repeated
// PREFIX stays as two conditions in written order.
TEST(FindGrammar, TextToRequest) {
    const value_case cases[] = {
        {"find(tag='a')", {{tag({lit("a")})}, false}},
        {"FIND(TAG='a' AND NOT TAG='b' AND PREFIX='x' AND SUFFIX='y' AND TYPE=ts, RECURSIVE=true)",
         {{tag({lit("a")}), not_tag({lit("b")}), request::prefix{"x"}, request::suffix{"y"}, type(18)},
          true}},
        {"FIND(TAG='sym_' || $table)", {{tag({lit("sym_"), table})}, false}},
        {"FIND(TAG=$table)", {{tag({table})}, false}},
        {"FIND(TAG=\"$table\")", {{tag({table})}, false}},
        // Adjacent literals join, so the runner sees one literal between references.
        {"FIND(TAG='a' || 'b' || $table || 'c'||'d' || $table)",
         {{tag({lit("ab"), table, lit("cd"), table})}, false}},
        {"FIND(TAG='a'ANDTAG='b')", {{tag({lit("a")}), tag({lit("b")})}, false}},
        {"FIND(PREFIX=' a' AND SUFFIX='b ')", {{request::prefix{" a"}, request::suffix{"b "}}, false}},
        {"FIND(NOT TAG='it\\'s' || $table)", {{not_tag({lit("it's"), table})}}},
        {" \tFind\n(\r\n tag\t=\n'a'\n,\n recursive =\tFALSE\n)\n", {{tag({lit("a")})}, false}},
        {"FIND(TAG='a', RECURSIVE=TrUe)", {{tag({lit("a")})}, true}},
        {"FIND(TAG='')", {{tag({lit("")})}, false}},
        {"FIND(PREFIX='' AND PREFIX='p')", {{request::prefix{""}, request::prefix{"p"}}, false}},
    };
    for (const auto& c : cases) {
        request value;
        std::string message;
        EXPECT_FALSE(parse_find_text(c.text, value, message)) << c.text << ": " << message;
        EXPECT_EQ(value, c.expected) << c.text;
    }
}

// INT begins INTEGER, so taking the shorter name first would leave "EGER" where AND or ')' is
// expected and the parse would fail.
TEST(FindGrammar, EntryTypeNamesFoldCaseAndTakeTheLongestName) {
    struct row {
        std::string name;
        std::uint8_t code;
    };
    const row rows[] = {
        {"TS", 18},     {"ts", 18},  {"Ts", 18},  {"tag", 5},     {"INT", 1},   {"Integer", 1},
        {"INTEGER", 1}, {"BLOB", 0}, {"hset", 2}, {"Stream", 17}, {"DEQUE", 8}, {"=   blob", 0},
    };
    for (const auto& r : rows) {
        // A name that brings its own '=' gets a blank instead, to test spacing on both sides: "=
        // blob" becomes "FIND(TYPE =   blob)", while "TS" becomes "FIND(TYPE=TS)".
        const std::string text = "FIND(TYPE" + std::string(r.name.front() == '=' ? " " : "=") + r.name + ")";
        request value;
        std::string message;
        ASSERT_FALSE(parse_find_text(text, value, message)) << text << ": " << message;
        EXPECT_EQ(value, (request{{type(r.code)}, false})) << text;
    }
    // The description is built from the name table and is also the text a failed TYPE value
    // reports, so a new entry type changes this string and the one in the failure test below.
    expectation_slot slot;
    EXPECT_EQ(symbols_parser<std::uint8_t>("entry_type", entry_type_names, &slot).description,
              "entry_type (one of BLOB, INTEGER, INT, HSET, TAG, STREAM, DEQUE or TS)");
}

// The caret column counts from zero: in "FIND()" the unexpected ')' has column 5, so five blanks
// precede the caret.
struct message_case {
    std::string text;
    std::string expected;  // the recorded text named by the report
    std::size_t caret;     // column of the caret under the one line
};

// The caret shows how far the parse got. A dangling "||" is given back, so "FIND(TAG='a' ||)"
// points at column 13, where the bars begin. An unclosed quote is reported at the end of the text,
// an unquoted value at its first character. INTX reads as INT and then stops at the X, whereas
// TABLE starts with no known name and gets the list of types. After RECURSIVE=TRUE nothing new is
// recorded, so "TRUE or FALSE" is still the text named.
TEST(FindGrammar, FailuresNameTheTextRecordedLast) {
    const std::string types = "entry_type (one of BLOB, INTEGER, INT, HSET, TAG, STREAM, DEQUE or TS)";
    const std::string open = "(find_expression AND ...)";
    const std::string element = "TYPE, PREFIX, TAG or NOT TAG";
    const std::string next = "AND or ')'";
    const message_case cases[] = {
        {"FIND(TAG=$other)", "quoted_tag_name", 9},
        {"FIND(TAG=$TABLE)", "quoted_tag_name", 9},
        {"FIND(TAG='a' ||)", next, 13},
        {"FIND()", element, 5},
        {"FIND(TAG='a' AND)", element, 16},
        {"FIND(RECURSIVE=TRUE)", element, 5},
        {"FIND(TAG='a', TAG='b')", "RECURSIVE", 14},
        {"FIND(TAG='a' OR TAG='b')", next, 13},
        {"FIND(NOT PREFIX='a')", "TAG", 9},
        {"FIND(TAG 'a')", "'='", 9},
        {"FIND(PREFIX 'a')", "'='", 12},
        {"FIND(SUFFIX='a)", "quoted_suffix_name", 15},
        {"FIND(SUFFIX=x)", "quoted_suffix_name", 12},
        {"FIND(TYPE 'a')", "'='", 10},
        {"FIND TAG='a'", open, 5},
        {"findings", open, 4},
        {"FIND(TAG='a', RECURSIVE=TRUE AND TAG='b')", "TRUE or FALSE", 29},
        {"FIND(TAG='a', RECURSIVE 'x')", "'='", 24},
        {"FIND(TAG='a', RECURSIVE=yes)", "TRUE or FALSE", 24},
        {"FIND(PREFIX='abc)", "quoted_prefix_name", 17},
        {"FIND(TAG='a", "quoted_tag_name", 11},
        {"FIND(TYPE=TABLE)", types, 10},
        {"FIND(TYPE=TIMESERIES)", types, 10},
        {"FIND(TYPE=DOUBLE)", types, 10},
        {"FIND(TYPE='ts')", types, 10},
        {"FIND(TYPE=   )", types, 13},
        {"FIND(TYPE=INTEGERS)", next, 17},
        {"FIND(TYPE=INTX)", next, 13},
        {"FIND(TYPE=TSX)", next, 12},
    };
    for (const auto& c : cases) {
        request value;
        std::string message;
        EXPECT_EQ(parse_find_text(c.text, value, message), make_error(query_error::malformed)) << c.text;
        EXPECT_EQ(message, "At line 1: expected " + c.expected + ".\n" + c.text + "\n" +
                               std::string(c.caret, ' ') + "^")
            << c.text;
    }
}

// Only the line holding the failure is quoted, without its line ending, even after "\r\n". A tab
// counts as one column: in the last row the x is character 14, so 14 blanks come before the caret.
TEST(FindGrammar, FailuresAcrossLinesReportTheLineOfTheNextToken) {
    struct row {
        std::string text;
        std::string message;
    };
    const row rows[] = {
        {"FIND(TAG='a'\n  AND\n  TAG=$x)", "At line 3: expected quoted_tag_name.\n  TAG=$x)\n      ^"},
        {"FIND(TAG='a'\r\n  OR)\r\n", "At line 2: expected AND or ')'.\n  OR)\n  ^"},
        // Only blanks after the last token: the empty line after the final line feed.
        {"FIND(TAG='a' \n", "At line 2: expected AND or ')'.\n\n^"},
        {"FIND(\tTAG='a' x)", "At line 1: expected AND or ')'.\nFIND(\tTAG='a' x)\n              ^"},
    };
    for (const auto& r : rows) {
        request value;
        std::string message;
        EXPECT_EQ(parse_find_text(r.text, value, message), make_error(query_error::malformed)) << r.text;
        EXPECT_EQ(message, r.message) << r.text;
    }
}

// Without FIND as the first word the rule neither matches nor fails hard, which leaves an owner
// free to try another statement. A quoted "find" is not the keyword.
TEST(FindGrammar, SoftFailuresLeaveTheTextToTheOwner) {
    expectation_slot slot;
    find_parser grammar(&slot);
    for (const char* text : {"", "x", "FIN(TAG='a')", "(TAG='a')", "\"find\"(TAG='a')"}) {
        auto out = run_top_rule<request>(grammar.start, slot, text);
        EXPECT_FALSE(out.matched) << text;
        EXPECT_FALSE(out.hard_failure) << text;
    }
    // The search itself is 13 characters; the count of 14 includes the blank after it, so the
    // owner resumes directly at AND.
    auto partial = run_top_rule<request>(grammar.start, slot, "FIND(TAG='a') AND x");
    ASSERT_TRUE(partial.matched);
    EXPECT_EQ(partial.consumed, 14u);
}

// phrase_parse fills the caller's object in place. Without the reset at the head of the start
// rule, the result would keep the stale prefix ahead of the suffix, and recursive would stay true.
TEST(FindGrammar, AnEarlierRequestInTheAttributeIsReplaced) {
    expectation_slot slot;
    find_parser grammar(&slot);
    request value{{request::prefix{"stale"}}, true};
    const std::string text = "FIND(SUFFIX='s')";
    const char* first = text.data();
    ASSERT_TRUE(boost::spirit::qi::phrase_parse(first, text.data() + text.size(), grammar.start,
                                                lex::skipper(), value));
    EXPECT_EQ(value, (request{{request::suffix{"s"}}, false}));
}

// With a null slot the grammar records nothing, so the report takes whatever the slot given to
// run_top_rule already holds, and that slot comes back unchanged.
TEST(FindGrammar, WithoutASlotTheOwnersLastTextIsNamed) {
    expectation_slot slot = "owner's text";
    find_parser grammar(nullptr);
    auto out = run_top_rule<request>(grammar.start, slot, "FIND(TAG='a'");
    EXPECT_TRUE(out.hard_failure);
    EXPECT_EQ(out.message, "At line 1: expected owner's text.\nFIND(TAG='a'\n            ^");
    EXPECT_EQ(slot, "owner's text");

    // With no text recorded at all, the report describes the missing element itself, here the
    // literal ")".
    expectation_slot empty;
    auto described = run_top_rule<request>(grammar.start, empty, "FIND(TAG='a'");
    EXPECT_EQ(described.message, "At line 1: expected \")\".\nFIND(TAG='a'\n            ^");
}

}  // namespace
