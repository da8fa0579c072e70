/*
 * Checks the lexical layer of the query grammar: keywords and words, tables of enumerated names,
 * identifiers, quoted strings, reserved keys and the expectation slot. The parsing tests build a
 * small rule or a parser struct, run it over literal texts with run_top_rule, and compare the
 * outcome's matched, value, consumed, hard_failure and message. A quiet mismatch leaves
 * hard_failure false, while a failure past a '>' sets it and fills the message from the text in
 * the slot. One slot is reused for the rows of a test, so a row starts with whatever text the
 * previous one recorded.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <clocale>
#include <string>
#include <utility>
#include <vector>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/name_tables.h"
#include "query/grammar/symbols_parser.h"
#include "query/grammar/top_rule.h"
#include "runtime/names/entry_id.h"
#include "runtime/util/no_ipa.h"

namespace {

using namespace mvl::query;
namespace qi = boost::spirit::qi;
using rule_s = qi::rule<lex::iterator, std::string(), lex::skipper>;

// One text with its expected outcome. The consumed count is compared only when matches is true, so
// the zeros in the failing rows are fillers.
struct match_case {
    std::string text;
    bool matches;
    std::size_t consumed;  // with trailing whitespace
};

TEST(Keywords, MatchWholeWordsInEitherCaseAsciiOnly) {
    // qi::raw hands the matched range to the rule's std::string attribute, whatever the keyword
    // parser itself exposes.
    rule_s from = qi::raw[lex::keyword("FROM")];
    // The guard looks at the byte after the M: '$', '(' and 0xC3 let the keyword through, while
    // 'A', '_' and '1' make it fail. Six whitespace bytes are skipped before the word, so that row
    // consumes 6 + 4 = 10. 0xA0 is not skipped, so its row fails at once; its literal is split
    // because F is a hex digit and would otherwise be read as part of the escape.
    const match_case cases[] = {
        {"FROM", true, 4},
        {"from", true, 4},
        {"FrOm", true, 4},
        {"FROM(", true, 4},
        {"FROM\t", true, 5},
        {"FROM$x", true, 4},
        {"FROMAGE", false, 0},
        {"FROM_x", false, 0},
        {"FROM1", false, 0},
        {"FROM\xc3\xa9", true, 4},
        {" \t\n\v\f\rFROM", true, 10},
        {"\xa0"
         "FROM",
         false, 0},
        {"FRO", false, 0},
        {"", false, 0},
    };
    expectation_slot slot;
    for (const auto& c : cases) {
        auto out = run_top_rule<std::string>(from, slot, c.text);
        EXPECT_EQ(out.matched, c.matches) << c.text;
        if (c.matches) {
            EXPECT_EQ(out.consumed, c.consumed) << c.text;
        }
    }
}

// The C library's case table, read afresh on every call: GCC takes the table's address as constant
// and would reuse a value read before setlocale.
MVL_NO_IPA int locale_upper(int c) {
    return std::toupper(c);
}

TEST(Keywords, ByteClassesIgnoreTheGlobalLocale) {
    // The name is copied into a string because a later setlocale call may overwrite the buffer
    // this one returns.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // A null result means the locale could not be set and the current one is unchanged, so
    // skipping here needs no restore.
    if (std::setlocale(LC_ALL, "en_US") == nullptr) GTEST_SKIP() << "no Latin-1 locale installed";
    ASSERT_EQ(locale_upper(0xE9), 0xC9);  // the locale folds bytes >= 0x80; the grammar must not
    expectation_slot slot;
    // 0xE9 and 0xC9 are the lower and upper case of one Latin-1 letter. The ASCII letters still
    // fold, so CAF with the same 0xE9 matches, but 0xC9 must not count as its upper case.
    rule_s cafe = qi::raw[lex::keyword("caf\xe9")];
    EXPECT_TRUE(run_top_rule<std::string>(cafe, slot, "CAF\xe9").matched);
    EXPECT_FALSE(run_top_rule<std::string>(cafe, slot, "CAF\xc9").matched);
    rule_s from = qi::raw[lex::keyword("FROM")];
    // 0xA0 is the Latin-1 no-break space, which a locale's own whitespace test could accept. The
    // skipper has to leave it alone, so the keyword fails on the first byte.
    EXPECT_FALSE(run_top_rule<std::string>(from, slot,
                                           "\xa0"
                                           "FROM")
                     .matched);
    // 0xE9 is a letter in this locale but not an identifier character of the grammar, so it ends
    // the word and the four bytes of FROM still match.
    EXPECT_EQ(run_top_rule<std::string>(from, slot, "FROM\xe9").consumed, 4u);
    identifier_parser ident;
    // For the same reason an identifier cannot begin with a byte that only the locale calls a
    // letter.
    EXPECT_FALSE(run_top_rule<std::string>(ident.start, slot, "\xe9t").matched);
    // The locale is global to the process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Keywords, WordsMatchThePrefixOfLongerNames) {
    // Unlike a keyword, a word makes no check on the byte after it: in IPX it takes the two bytes
    // of IP and leaves the X to the next element.
    rule_s ip = qi::raw[lex::word("ip")];
    expectation_slot slot;
    auto out = run_top_rule<std::string>(ip, slot, "IPX");
    EXPECT_TRUE(out.matched);
    EXPECT_EQ(out.consumed, 2u);
    EXPECT_FALSE(run_top_rule<std::string>(ip, slot, "\xc9P").matched);  // 0xC9 folds to nothing
}

TEST(EnumeratedNames, DescriptionsAreExact) {
    expectation_slot slot;
    // The description lists the accepted names and is the text a hard failure shows, so adding,
    // renaming or reordering names changes error messages and has to be matched here.
    EXPECT_EQ(symbols_parser<mvl::kernel::column_type>("column_type", column_type_names, &slot).description,
              "column_type (one of BINARY, BLOB, FLOAT, DOUBLE, BIGINT, INT64, STRING, TIMESTAMP or SYMBOL)");
    EXPECT_EQ(symbols_parser<cast_type>("cast_type", cast_type_names, &slot).description,
              "cast_type (one of EPOCH_NS, EPOCH_US, EPOCH_MS or EPOCH_S)");
    EXPECT_EQ(symbols_parser<join_type>("asof types", asof_join_type_names, &slot).description,
              "asof types (one of LEFT, RIGHT or FULL)");
    EXPECT_EQ(symbols_parser<interpolation_type>("interpolation methods", interpolation_type_names, &slot)
                  .description,
              "interpolation methods (one of CONSTANT or LINEAR)");
    EXPECT_EQ(symbols_parser<interpolation_direction>("interpolation limit directions",
                                                      interpolation_direction_names, &slot)
                  .description,
              "interpolation limit directions (one of FORWARD, BACKWARD, BOTH or NONE)");
}

TEST(EnumeratedNames, ColumnTypesFoldCaseAndTakeTheLongestKey) {
    using mvl::kernel::column_type;
    struct row {
        std::string text;
        column_type value;
        std::size_t consumed;
    };
    // Several names share a value: FLOAT and DOUBLE give double_, BINARY and BLOB give blob,
    // BIGINT and INT64 give int64. No check is made on the byte after a key, so DOUBLEX consumes 6
    // and leaves the X. Leading blanks count as consumed, which makes the padded symbol row 2 + 6
    // = 8.
    const row rows[] = {
        {"int64", column_type::int64, 5},          {"Int64", column_type::int64, 5},
        {"INT64", column_type::int64, 5},          {"FLOAT", column_type::double_, 5},
        {"float", column_type::double_, 5},        {"Double", column_type::double_, 6},
        {"BINARY", column_type::blob, 6},          {"blob", column_type::blob, 4},
        {"BIGINT", column_type::int64, 6},         {"  symbol", column_type::symbol, 8},
        {"timestamps", column_type::timestamp, 9},  // 's' is left to the next element
        {"DOUBLEX", column_type::double_, 6},      {"binary", column_type::blob, 6},
        {"Symbol", column_type::symbol, 6},
    };
    expectation_slot slot;
    symbols_parser<column_type> types("column_type", column_type_names, &slot);
    for (const auto& r : rows) {
        auto out = run_top_rule<column_type>(types.start, slot, r.text);
        ASSERT_TRUE(out.matched) << r.text;
        EXPECT_EQ(out.value, r.value) << r.text;
        EXPECT_EQ(out.consumed, r.consumed) << r.text;
    }
    // A key has to be present in full: INT and INT6 are only prefixes of INT64, and strin of
    // STRING. 0xC9 does not fold to an ASCII letter, and empty input matches no key.
    for (const char* text : {"INT6", "INT", "strin", "\xc9NT64", ""})
        EXPECT_FALSE(run_top_rule<column_type>(types.start, slot, text).matched) << text;
}

// Parses each text with a table built from list and compares the result as an int, so one row type
// serves different enums and the rows pin the numeric values as well as the names. Each text is a
// bare name and must be consumed to its end.
template <class E>
void check_names(const char* description, name_list<E> list,
                 const std::vector<std::pair<std::string, int>>& rows) {
    expectation_slot slot;
    symbols_parser<E> names(description, list, &slot);
    for (const auto& [text, value] : rows) {
        auto out = run_top_rule<E>(names.start, slot, text);
        // A fatal assertion returns from this helper only, so the calling test still goes on to
        // its next list.
        ASSERT_TRUE(out.matched) << text;
        EXPECT_EQ(static_cast<int>(out.value), value) << text;
        EXPECT_EQ(out.consumed, text.size()) << text;
    }
}

TEST(EnumeratedNames, EveryNameOfTheSmallListsGivesItsValue) {
    // The numbers are the enumerators' underlying values, so renumbering an enum breaks these rows
    // even when its names stay the same. They need not start at zero or follow the order of the
    // names: the asof joins begin at 4, and NONE is listed last but is 0.
    check_names<cast_type>("cast_type", cast_type_names,
                           {{"EPOCH_NS", 1}, {"epoch_us", 2}, {"Epoch_Ms", 3}, {"EPOCH_S", 4}});
    check_names<join_type>("asof types", asof_join_type_names, {{"LEFT", 4}, {"right", 5}, {"Full", 6}});
    check_names<interpolation_direction>("interpolation limit directions", interpolation_direction_names,
                                         {{"FORWARD", 1}, {"backward", 2}, {"Both", 3}, {"none", 0}});
    check_names<interpolation_type>("interpolation methods", interpolation_type_names,
                                    {{"CONSTANT", 0}, {"linear", 1}});
}

TEST(EnumeratedNames, CastTypesTakeTheLongestNameAndLeaveTheRest) {
    expectation_slot slot;
    symbols_parser<cast_type> types("cast_type", cast_type_names, &slot);
    // EPOCH_S is the longest key that fits, and the X after it is not checked, so 7 bytes are
    // consumed and the X is left for whatever follows.
    auto sx = run_top_rule<cast_type>(types.start, slot, "EPOCH_SX");
    ASSERT_TRUE(sx.matched);
    EXPECT_EQ(sx.value, cast_type::epoch_s);
    EXPECT_EQ(sx.consumed, 7u);
    // The stem shared by the four names is not a key itself, with or without its underscore.
    EXPECT_FALSE(run_top_rule<cast_type>(types.start, slot, "EPOCH").matched);
    EXPECT_FALSE(run_top_rule<cast_type>(types.start, slot, "EPOCH_").matched);
}

TEST(EnumeratedNames, AHardFailureAfterTheParserNamesItsDescription) {
    expectation_slot slot;
    symbols_parser<mvl::kernel::column_type> types("column_type", column_type_names, &slot);
    // The '>' makes the type mandatory once ':' has matched. INTEGER begins with no key of the
    // table, so the failure is hard and the message carries the recorded description. The caret
    // stands at offset 2, after the colon and the skipped blank.
    qi::rule<lex::iterator, mvl::kernel::column_type(), lex::skipper> top = qi::lit(':') > types.start;
    auto out = run_top_rule<mvl::kernel::column_type>(top, slot, ": INTEGER");
    EXPECT_FALSE(out.matched);
    EXPECT_EQ(out.message,
              "At line 1: expected column_type (one of BINARY, BLOB, FLOAT, DOUBLE, BIGINT, INT64, STRING, "
              "TIMESTAMP or SYMBOL).\n: INTEGER\n  ^");
}

// The tables of names are shared by the copies that rules hold, and one per process by every
// thread's grammar: a copy that adds keys gets a table of its own, and the shared one is unchanged.
TEST(EnumeratedNames, AddingToACopyLeavesTheSharedTableAlone) {
    const auto shared = lex::symbols_of<int>(std::array{std::pair{"one", 1}, std::pair{"two", 2}});
    auto grown = shared;
    // This add has to give grown a table of its own, or the rule built from shared would accept
    // "three" as well.
    grown.add("three", 3);
    grown.add("ONE", 9);  // the first value of a key is kept
    using rule_i = qi::rule<lex::iterator, int(), lex::skipper>;
    // The rules are made after the additions, so from_grown is tested with its full set of keys.
    const rule_i from_shared = lex::as_terminal(shared);
    const rule_i from_grown = lex::as_terminal(grown);
    struct row {
        const char* text;
        bool in_shared;
        int value;
    };
    // "one" has to give 1 from both tables: adding "ONE" with 9 meets the same key once case is
    // folded. "three" is unknown to the shared table, so its value is compared for the grown one
    // only.
    const row rows[] = {{"one", true, 1}, {"TWO", true, 2}, {"three", false, 3}};
    expectation_slot slot;
    for (const auto& r : rows) {
        const auto a = run_top_rule<int>(from_shared, slot, r.text);
        EXPECT_EQ(a.matched, r.in_shared) << r.text;
        if (r.in_shared) {
            EXPECT_EQ(a.value, r.value) << r.text;
        }
        const auto b = run_top_rule<int>(from_grown, slot, r.text);
        ASSERT_TRUE(b.matched) << r.text;
        EXPECT_EQ(b.value, r.value) << r.text;
    }
}

// A word or keyword views its text; the description of a hard failure with no text recorded gives
// the word in lower case, whatever case the grammar wrote it in.
TEST(Keywords, AHardFailureWithNoTextRecordedDescribesTheWordInLowerCase) {
    expectation_slot slot;
    // The first element of a '>' sequence fails softly and gives no message, so a ':' goes first
    // to turn the mismatch of the word into a hard failure.
    const rule_s keyword = qi::raw[qi::lit(':') > lex::keyword("FrOm")];
    const rule_s word = qi::raw[qi::lit(':') > lex::word("InTo")];
    struct row {
        const rule_s* top;
        const char* text;
        const char* message;
    };
    // Each text holds the word the other rule wants, so ':' matches and the element after it fails
    // at offset 2. Nothing here records an expectation, which leaves the quoted word as the
    // description.
    const row rows[] = {
        {&keyword, ": INTO", "At line 1: expected \"from\".\n: INTO\n  ^"},
        {&word, ": FROM", "At line 1: expected \"into\".\n: FROM\n  ^"},
    };
    for (const auto& r : rows) {
        const auto out = run_top_rule<std::string>(*r.top, slot, r.text);
        EXPECT_FALSE(out.matched) << r.text;
        EXPECT_EQ(out.message, r.message) << r.text;
    }
}

TEST(ReservedKeys, TextsAndRingIds) {
    EXPECT_EQ(multitables_key().alias, "$multitables");
    // The length given to make_id includes the terminating null byte: "$multitables" has 12
    // characters and passes 13, "$none" has 5 and passes 6. Leaving it out would hash a different
    // key.
    EXPECT_EQ(multitables_key().id, mvl::chord::make_id("$multitables", 13));
    EXPECT_EQ(no_table_key().alias, "$none");
    EXPECT_EQ(no_table_key().id, mvl::chord::make_id("$none", 6));
}

// Expected outcome of one text; value and consumed are compared only for a match. The hard flag
// separates a failure at a mandatory element from a quiet mismatch, and it comes last with a
// default so that other rows can omit it.
struct text_case {
    std::string text;
    bool matches;
    std::string value;
    std::size_t consumed;
    bool hard = false;
};

// The rule type carries no skipper, so blanks between quotes belong to the value. Whitespace after
// the match still counts as consumed, as the "A_b9 " row shows with 4 + 1 = 5.
void check_text_cases(const qi::rule<lex::iterator, std::string()>& start,
                      const std::vector<text_case>& cases) {
    expectation_slot slot;
    for (const auto& c : cases) {
        auto out = run_top_rule<std::string>(start, slot, c.text);
        EXPECT_EQ(out.matched, c.matches) << c.text;
        // This is checked for matching rows too, where the default requires that no hard failure
        // was reported.
        EXPECT_EQ(out.hard_failure, c.hard) << c.text;
        if (c.matches) {
            EXPECT_EQ(out.value, c.value) << c.text;
            EXPECT_EQ(out.consumed, c.consumed) << c.text;
        }
    }
}

TEST(Identifiers, RawQuotedAndEscaped) {
    // An opening quote commits the parser, so an empty name, a missing closing quote or a
    // backslash at the end of input fails hard, while a leading digit fails softly. A backslash
    // gives the byte after it unchanged: backslash and n yield the letter n, not a newline. DELETE
    // is accepted because reserved words are not refused here. Bytes from 0x80 up end a bare name
    // but cannot begin one.
    identifier_parser ident;
    check_text_cases(ident.start, {
                                      {"_x1", true, "_x1", 3},
                                      {"$a$", true, "$a$", 3},
                                      {"A_b9 ", true, "A_b9", 5},
                                      {"DELETE", true, "DELETE", 6},
                                      {"ab\xc3\xa9", true, "ab", 2},
                                      {"9a", false, "", 0},
                                      {"\xc3\xa9"
                                       "a",
                                       false, "", 0},
                                      {"\"select\"", true, "select", 8},
                                      {"\"my column.x\"", true, "my column.x", 13},
                                      {"\"a\\\"b\"", true, "a\"b", 6},
                                      {"\"a\\\\b\"", true, "a\\b", 6},
                                      {"\"a\\nb\"", true, "anb", 6},
                                      {"a\"b\"", true, "a", 1},
                                      {"\"\"", false, "", 0, true},
                                      {"\"abc", false, "", 0, true},
                                      {"\"ab\\", false, "", 0, true},
                                  });
}

TEST(QuotedStrings, EscapesAndEmptyText) {
    // Unlike a quoted identifier, a string may be empty. A doubled quote is no escape: 'it''s'
    // ends at its second quote, giving "it" after 4 bytes and leaving the rest. Bytes from 0x80 up
    // pass through unchanged, and text before the opening quote is only a soft mismatch.
    quoted_string_parser str;
    check_text_cases(str.start, {
                                    {"'it\\'s'", true, "it's", 7},
                                    {"'it''s'", true, "it", 4},
                                    {"''", true, "", 2},
                                    {"'a b\tc'", true, "a b\tc", 7},
                                    {"'\xc3\xa9'", true, "\xc3\xa9", 4},
                                    {"'a\\\\b'", true, "a\\b", 6},
                                    {"'a\\nb'", true, "anb", 6},
                                    {"' x '", true, " x ", 5},
                                    {"x'a'", false, "", 0},
                                    {"'abc", false, "", 0, true},
                                    {"'ab\\", false, "", 0, true},
                                });
}

TEST(Identifiers, QualifiedNamesCarryTheTableRingId) {
    struct row {
        std::string text;
        std::string table, column;
        std::size_t consumed;
    };
    // The dot counts only directly after the table name. In "a . b" the blank comes first, so "a"
    // becomes the column, 2 bytes are consumed and the dot is left. A star ends the name, so "*ab"
    // leaves "ab". The quoted table takes 5 bytes and ".c" another 2, giving 7.
    const row rows[] = {
        {"t.c", "t", "c", 3}, {"\"t 1\".c", "t 1", "c", 7}, {"t.*", "t", "*", 3},
        {"*", "", "*", 1},    {"a . b", "", "a", 2},        {"x", "", "x", 1},
        {"*ab", "", "*", 1},
    };
    qualified_identifier_parser qualified;
    expectation_slot slot;
    for (const auto& r : rows) {
        auto out = run_top_rule<identifier>(qualified.start, slot, r.text);
        ASSERT_TRUE(out.matched) << r.text;
        EXPECT_EQ(out.value.table, r.table) << r.text;
        EXPECT_EQ(out.value.column, r.column) << r.text;
        EXPECT_EQ(out.consumed, r.consumed) << r.text;
        // A table name is hashed with its terminating null byte, hence size() + 1: "t" passes 2.
        // Without a table the identity stays at its default value.
        EXPECT_EQ(out.value.table_identity, r.table.empty()
                                                ? mvl::chord::entry_id{}
                                                : mvl::chord::make_id(r.table.c_str(), r.table.size() + 1))
            << r.text;
    }
    // A dot right after the name commits the parser to a column or a star, so end of input, a
    // blank or a digit there fails hard instead of falling back to a lone column.
    for (const char* text : {"t. ", "t.", "t.9"}) {
        auto out = run_top_rule<identifier>(qualified.start, slot, text);
        EXPECT_FALSE(out.matched) << text;
        EXPECT_TRUE(out.hard_failure) << text;
    }
}

TEST(Identifiers, SingleAndUnquotedForms) {
    single_identifier_parser single;
    unquoted_identifier_parser unquoted;
    expectation_slot slot;
    // The single form takes quoted and bare names and leaves the table empty; the unquoted form
    // refuses the opening quote.
    auto quoted = run_top_rule<identifier>(single.start, slot, "\"a b\"");
    ASSERT_TRUE(quoted.matched);
    EXPECT_EQ(quoted.value.column, "a b");
    EXPECT_TRUE(quoted.value.table.empty());
    EXPECT_FALSE(run_top_rule<identifier>(unquoted.start, slot, "\"a b\"").matched);
    EXPECT_EQ(run_top_rule<identifier>(unquoted.start, slot, "ab").value.column, "ab");
}

TEST(Identifiers, GranteeListLeavesATrailingComma) {
    grantee_list_parser grantees;
    expectation_slot slot;
    auto three = run_top_rule<std::vector<std::string>>(grantees.start, slot, "alice, bob,carol");
    ASSERT_TRUE(three.matched);
    EXPECT_EQ(three.value, (std::vector<std::string>{"alice", "bob", "carol"}));
    // A comma is taken only together with the name after it. In "x, y," the list ends after y, at
    // offset 4, and the last comma stays for the caller.
    auto trailing = run_top_rule<std::vector<std::string>>(grantees.start, slot, "x, y,");
    ASSERT_TRUE(trailing.matched);
    EXPECT_EQ(trailing.value, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(trailing.consumed, 4u);
    // Blanks on either side of a comma are skipped, while the blank inside the quoted name is
    // kept.
    auto quoted = run_top_rule<std::vector<std::string>>(grantees.start, slot, "a , b,\"c d\"");
    ASSERT_TRUE(quoted.matched);
    EXPECT_EQ(quoted.value, (std::vector<std::string>{"a", "b", "c d"}));
}

TEST(ExpectationSlot, KeepsTheLastTextEvenFromAFailedBranch) {
    expectation_slot slot;
    // expect_text writes through this base into the same slot that run_top_rule reads for the
    // message.
    expect_parser_base base(&slot);
    // The first branch records "one" and then fails on 'x'. Backtracking does not undo the
    // recording, so when the second branch fails hard on 'z', the message names "one" although
    // that branch never recorded it.
    qi::rule<lex::iterator, std::string(), lex::skipper> top =
        qi::raw[(lex::expect_text(base, "one") >> 'x') | (qi::lit('y') > 'z')];
    auto out = run_top_rule<std::string>(top, slot, "y q");
    EXPECT_TRUE(out.hard_failure);
    EXPECT_EQ(out.message, "At line 1: expected one.\ny q\n  ^");
}

}  // namespace
