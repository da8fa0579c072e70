/*
 * Runs the condition, clause and GROUP BY grammars on short texts and compares the outcome with a
 * printed tree, an unread rest or an error message. The run_ helpers build a fresh grammar and
 * slot for each text, so no parse state passes from row to row. whole() adds the demand that the
 * full text is consumed, while tests of partial and failed parses look at the raw outcome. Invalid
 * patterns and excessive nesting go through parse_condition_text, which turns them into a status
 * and a message.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "query/grammar/clause_parsers.h"
#include "query/grammar/condition_parser.h"
#include "query/grammar/grammar_texts.h"
#include "query/grammar/top_rule.h"
#include "query/tree/sexpr.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::query {
namespace {

// The grammar is built without the slot, so no expectation text of its own reaches the message
// here, unlike in run_clause.
top_rule_outcome<v0::conditional_expression> run_condition(const std::string& text) {
    condition_parser grammar;
    expectation_slot slot;
    return run_top_rule<v0::conditional_expression>(grammar.or_condition, slot, text);
}

// Uses EXPECT because ASSERT needs a function returning void. After a failed parse the tree is
// still printed, so the caller's comparison reports the row too.
std::string whole(const std::string& text) {
    auto out = run_condition(text);
    EXPECT_TRUE(out.matched && out.consumed == text.size()) << text << ": " << out.message;
    return to_condition_sexpr(out.value);
}

TEST(ConditionGrammar, TiersGroupAndFold) {
    // '&' binds looser than '=', so "x & 4 = 4" takes 4 = 4 as its right operand and the usual
    // mask test needs parentheses. NOT binds looser than '&' and does not repeat without
    // parentheses. Chains must group to the left: a - b - c is (a - b) - c, and 2021-06-01 is 2021
    // minus 6 minus 1.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"a = 1 OR b = 2 AND c = 3", "(or_ (equal a 1) (and_ (equal b 2) (equal c 3)))"},
        {"a AND b OR c", "(or_ (and_ a b) c)"},
        {"a OR b OR c", "(or_ (or_ a b) c)"},
        {"a or b", "(or_ a b)"},
        {"A Or B", "(or_ A B)"},
        {"NOT a = 1 AND b", "(and_ (not_ (equal a 1)) b)"},
        {"NOT a & b", "(not_ (bitwise_and a b))"},
        {"NOT (NOT a)", "(not_ (not_ a))"},
        {"a & b & c", "(bitwise_and (bitwise_and a b) c)"},
        {"x & 4 = 4", "(bitwise_and x (equal 4 4))"},
        {"(x & 4) = 4", "(equal (bitwise_and x 4) 4)"},
        {"a || b = 'xy'", "(equal (concat a b) 'xy')"},
        {"a + b * c", "(plus a (times b c))"},
        {"a - b - c", "(minus (minus a b) c)"},
        {"a / b % c", "(modulus (divide a b) c)"},
        {"a >= b", "(greater_equal a b)"},
        {"a <= b", "(less_equal a b)"},
        {"a != b", "(not_equal a b)"},
        {"a < b", "(less a b)"},
        {"a > b", "(greater a b)"},
        {"x isnotnull", "(not_equal x null)"},
        {"x IS NOT NULL", "(not_equal x null)"},
        {"x IS NULL", "(equal x null)"},
        {"x is null", "(equal x null)"},
        {"x isnull", "(equal x null)"},
        {"x = NULL", "(equal x null)"},
        {"name ~ 'ab.*'", "(match name re'ab.*')"},
        {"name !~ 'x'", "(no_match name re'x')"},
        {"name ~* 'AB'", "(insensitive_match name rei'AB')"},
        {"name !~* 'x'", "(no_insensitive_match name rei'x')"},
        {"name ~ ''", "(match name re'')"},
        {"x IN FIND(TAG='t')", "(in_ x find(1))"},
        {"count (p > 10)", "(agg 8 (greater p 10))"},
        {"COUNT(p > 10)", "(agg 8 (greater p 10))"},
        {"moving_average(p, 20)", "(agg 23 p 20)"},
        {"sum_of_squares(x)", "(agg 10 x)"},
        {"sum(abs_max(x))", "(agg 9 (agg 17 x))"},
        {"sum(volume) + 1 > 100", "(greater (plus (agg 9 volume) 1) 100)"},
        {"2021-06-01", "(minus (minus 2021 6) 1)"},
        {"$timestamp = 1", "(equal $timestamp 1)"},
    };
    for (const auto& [text, tree] : rows) EXPECT_EQ(whole(text), tree) << text;
}

TEST(ConditionGrammar, Operands) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"--5", "(neg (neg 5))"},
        {"-42", "(neg 42)"},
        {"- 42", "(neg 42)"},
        {"+42", "42"},
        {"042", "42"},
        {"42.0", "42.0"},
        {"42.", "42.0"},
        {".5", "0.5"},
        {"4.2e1", "42.0"},
        {"9223372036854775808", "-9223372036854775808"},
        {"18446744073709551615", "-1"},
        {"9e308", "inf"},
        {"ip(10.0.0.1)", "167772161"},
        {"DATETIME(2021-06-01)", "ts(1622505600,0)"},
        {"datetime( 2021-06-01 )", "ts(1622505600,0)"},
        {"TRUE", "true"},
        {"false", "false"},
        {"tRuE", "true"},
        {"Null", "null"},
        {"(a)", "a"},
        {"((5))", "5"},
        {"t.c", "t.c"},
        {"t.*", "t.*"},
        {"'abc'", "'abc'"},
    };
    for (const auto& [text, tree] : rows) EXPECT_EQ(whole(text), tree) << text;
    // Words that only look like numbers or calls are columns.
    for (const std::string text : {"nan", "inf", "count", "datetime"}) {
        // count and datetime are joined to their '(' by >>, so without it the call backs out and
        // the word is read as a column. The real policies refuse nan and inf, which then fall
        // through to the column rule.
        auto out = run_condition(text);
        ASSERT_TRUE(out.matched && out.consumed == text.size()) << text;
        // The printed tree of a column inf would look like that of an infinite real, so the
        // alternative itself is compared.
        EXPECT_EQ(out.value.index(), condition_index::identifier) << text;
    }
    // Only a dot or an exponent makes a real; plain digits must stay an integer.
    EXPECT_EQ(run_condition("5").value.index(), condition_index::int64);
    EXPECT_EQ(run_condition("5.0").value.index(), condition_index::double_);
}

// The condition stops where its rules stop; the rest is the caller's.
TEST(ConditionGrammar, EndsBeforeWhatItCannotRead) {
    struct row {
        std::string text, tree, rest;
    };
    // In "5e" the e is enough to make a real, but is given back for lack of digits. 1e309 is no
    // real at all, so the integer rule takes the 1. Operators without a right operand are given
    // back whole, as '>' is in "a > = b". 2^64 does not fit the integer rule, and the ')' in "(5"
    // is joined by >>, so both fail softly.
    const std::vector<row> rows = {
        {"5e", "5.0", "e"},
        {"1e309", "1", "e309"},
        {"truest", "true", "st"},
        {"nullable", "null", "able"},
        {"a < b < c", "(less a b)", "< c"},
        {"a > = b", "a", "> = b"},
        {"a == b", "a", "== b"},
        {"a <> b", "a", "<> b"},
        {"x IS TRUE", "x", "IS TRUE"},
        {"a OR1", "a", "OR1"},
        {"x = 1 ORDER BY y", "(equal x 1)", "ORDER BY y"},
        {"a NOTE", "a", "NOTE"},
        {"a +", "a", "+"},
        {"sum_of(x)", "sum_of", "(x)"},
        {"name ~ other", "name", "~ other"},
        {"18446744073709551616", "", "18446744073709551616"},
        {"(5", "", "(5"},
    };
    for (const auto& r : rows) {
        auto out = run_condition(r.text);
        EXPECT_FALSE(out.hard_failure) << r.text << ": " << out.message;
        // An empty tree marks a text that must not be read in full; its rest column is not
        // compared.
        if (r.tree.empty()) {
            EXPECT_FALSE(out.matched && out.consumed == r.text.size()) << r.text;
            continue;
        }
        ASSERT_TRUE(out.matched) << r.text;
        EXPECT_EQ(to_condition_sexpr(out.value), r.tree) << r.text;
        // The space before the rest counts as consumed: "a OR1" stops at 2, not 1.
        EXPECT_EQ(r.text.substr(out.consumed), r.rest) << r.text;
    }
}

TEST(ConditionGrammar, HardFailures) {
    // Each text passes a point after which the grammar no longer backtracks: OR, AND, '&', the '('
    // of a call or DATETIME, the word IP, or the dot after a table name. "a && b" fails because
    // the second '&' is no operand, and the window -5 because that argument takes digits only.
    for (const std::string text : {"a OR", "a AND", "a AND )", "a &", "a && b", "count(*)", "count(p",
                                   "moving_average(p)", "moving_average(p, -5)", "moving_average(p, x)",
                                   "DATETIME(xyz)", "DATETIME(2021-06-01", "ipx = 1", "t.5 = 1"}) {
        auto out = run_condition(text);
        EXPECT_TRUE(out.hard_failure) << text;
        EXPECT_FALSE(out.matched) << text;
        // rfind from position 0 can match only at the start, so this checks the prefix and leaves
        // the expected part open.
        EXPECT_EQ(out.message.rfind("At line 1: expected ", 0), 0u) << text << ": " << out.message;
    }
}

TEST(ConditionGrammar, PatternsCompileWithTheirCase) {
    auto insensitive = run_condition("name ~* 'AbC'");
    // Asserted first because std::get throws when the variant holds another alternative.
    ASSERT_EQ(insensitive.value.index(), condition_index::insensitive_match);
    const auto& node = *std::get<condition_index::insensitive_match>(insensitive.value);
    const auto& leaf = std::get<regex>(node.right);
    EXPECT_FALSE(leaf.case_sensitive);
    EXPECT_TRUE(boost::regex_match("abc", leaf.compiled));
    auto sensitive = run_condition("name ~ 'AbC'");
    const auto& leaf2 = std::get<regex>(std::get<condition_index::match>(sensitive.value)->right);
    EXPECT_TRUE(boost::regex_match("AbC", leaf2.compiled));
    EXPECT_FALSE(boost::regex_match("abc", leaf2.compiled));
    // The empty pattern is not an invalid one: it parses, and its leaf holds an empty compiled
    // expression.
    auto empty = run_condition("name ~ ''");
    EXPECT_TRUE(std::get<regex>(std::get<condition_index::match>(empty.value)->right).compiled.empty());
}

TEST(ConditionGrammar, InvalidPatternFailsTheParseAtThePattern) {
    v0::conditional_expression value;
    std::string message;
    auto status = parse_condition_text("name ~ '('", value, message);
    EXPECT_EQ(status, make_error(query_error::invalid_regex));
    // The caret stands under the opening quote, at offset 7 of the line, not at the place inside
    // the pattern where compiling failed.
    EXPECT_EQ(message, "At line 1: the regular expression is invalid.\nname ~ '('\n       ^");
    status = parse_condition_text("a = 1\n AND name !~* 'a[' ", value, message);
    EXPECT_EQ(status, make_error(query_error::invalid_regex));
    // Only the line with the pattern is quoted, and the caret's offset, 14 here, counts from the
    // start of that line rather than of the text.
    EXPECT_EQ(message, "At line 2: the regular expression is invalid.\n AND name !~* 'a[' \n              ^");
    // Deep nesting inside a pattern is refused by the compiler, not by the stack.
    status = parse_condition_text("name ~ '" + std::string(100000, '(') + "'", value, message);
    EXPECT_EQ(status, make_error(query_error::invalid_regex));
    EXPECT_EQ(message.rfind("At line 1: the regular expression is invalid.", 0), 0u);
}

TEST(ConditionGrammar, NestingIsBounded) {
    const std::string nesting = "the query nests more than 100 levels deep";
    std::string calls;
    for (int i = 0; i < 200000; ++i) calls += "count(";
    // One text for each way into the recursion: parentheses, signs and call arguments. None is
    // complete except the signs, so the limit must stop the parse on the way down, before a
    // missing ')' is noticed.
    const std::vector<std::string> texts = {std::string(200000, '(') + "a", std::string(200000, '-') + "1",
                                            calls};
    for (const auto& text : texts) {
        v0::conditional_expression value;
        std::string message;
        EXPECT_EQ(parse_condition_text(text, value, message), make_error(query_error::malformed));
        EXPECT_NE(message.find(nesting), std::string::npos) << message.substr(0, 80);
    }
    // Within the bound the nesting parses.
    const std::string deep = std::string(90, '(') + "a" + std::string(90, ')');
    // The 90 parentheses and the innermost a make 91 nested operands, below the limit of 100 named
    // in the message.
    EXPECT_EQ(whole(deep), "a");
}

top_rule_outcome<v0::conditional_expression> run_clause(const std::string& text) {
    // Declared before the grammar, which is given its address, so that it is destroyed after it.
    expectation_slot slot;
    // The prefix alone picks the parser, so "HAVINGx a" still reaches having_parser and tests
    // where its keyword ends. Text with neither prefix goes to where_parser.
    if (text.rfind("PREWHERE", 0) == 0) {
        pre_where_parser grammar(&slot);
        return run_top_rule<v0::conditional_expression>(grammar.start, slot, text);
    }
    if (text.rfind("HAVING", 0) == 0) {
        having_parser grammar(&slot);
        return run_top_rule<v0::conditional_expression>(grammar.start, slot, text);
    }
    where_parser grammar(&slot);
    return run_top_rule<v0::conditional_expression>(grammar.start, slot, text);
}

TEST(ConditionClauses, ReadOneConditionEach) {
    for (const std::string keyword : {"WHERE", "PREWHERE", "HAVING"}) {
        auto out = run_clause(keyword + " a = 1 OR b");
        ASSERT_TRUE(out.matched) << keyword << ": " << out.message;
        EXPECT_EQ(to_condition_sexpr(out.value), "(or_ (equal a 1) b)");
        // An identifier character right after the keyword means the clause is absent, which is a
        // soft failure and lets a caller try something else.
        auto absent = run_clause(keyword + "x a");
        EXPECT_FALSE(absent.matched || absent.hard_failure) << keyword;
    }
}

TEST(ConditionClauses, FailuresNameTheClauseText) {
    // The same text is expected however deep the failure lies, even for a bad window inside a
    // call, because the condition grammar records no text that could replace the clause's.
    const std::string expected = "At line 1: expected [NOT] condition [AND or OR condition ...].";
    for (const std::string text : {"WHERE a OR", "WHERE a && b", "WHERE count(*) > 1",
                                   "WHERE moving_average(p, -5)", "WHERE", "PREWHERE )", "HAVING a AND"}) {
        auto out = run_clause(text);
        EXPECT_TRUE(out.hard_failure) << text;
        EXPECT_EQ(out.message.substr(0, out.message.find('\n')), expected) << text;
    }
}

// Names and keywords fold ASCII only: a Latin-1 letter is no identifier character.
TEST(ConditionClauses, Latin1LettersAreNoNameCharacters) {
    // Copied into a string because a later setlocale call may overwrite the buffer behind the
    // returned pointer.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "en_US.iso885915") == nullptr) GTEST_SKIP() << "no Latin-1 locale";
    // Byte E9 is a letter in this locale, so a character test that follows the locale would accept
    // it as part of a name.
    auto accented = run_clause("WHERE \xE9 = 1");
    auto after_name = run_condition("a\xE9 = 1");
    auto after_keyword = run_condition("a OR\xE9");
    // Restored before the first assertion: a failing ASSERT_TRUE returns at once and would leave
    // the Latin-1 locale set for later tests.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(accented.hard_failure);
    EXPECT_EQ(accented.message.substr(0, accented.message.find('\n')),
              "At line 1: expected [NOT] condition [AND or OR condition ...].");
    ASSERT_TRUE(after_name.matched);
    EXPECT_EQ(to_condition_sexpr(after_name.value), "a");
    // The name ends at the byte, so only the a is consumed.
    EXPECT_EQ(after_name.consumed, 1u);
    EXPECT_TRUE(after_keyword.hard_failure);  // OR ends at the byte; its operand is missing
}

top_rule_outcome<group_by_keys> run_group_by(const std::string& text) {
    expectation_slot slot;
    group_by_parser grammar(&slot);
    return run_top_rule<group_by_keys>(grammar.start, slot, text);
}

TEST(GroupByClause, ReadsDurationsAndColumns) {
    auto out = run_group_by("GROUP BY 1d, sym, t.x");
    ASSERT_TRUE(out.matched) << out.message;
    ASSERT_EQ(out.value.size(), 3u);
    // The fields other than days keep their defaults, so the comparison also shows that 1d sets
    // nothing else.
    time::duration day;
    day.days = 1;
    EXPECT_EQ(std::get<time::duration>(out.value[0]), day);
    EXPECT_EQ(std::get<identifier>(out.value[1]), identifier("sym"));
    EXPECT_EQ(std::get<identifier>(out.value[2]).table, "t");
    EXPECT_EQ(std::get<identifier>(out.value[2]).column, "x");
    // A comma with no key after it is given back rather than failing the clause, so consumed is
    // 10, the end of "GROUP BY a".
    auto dangling = run_group_by("GROUP BY a, ");
    ASSERT_TRUE(dangling.matched);
    EXPECT_EQ(dangling.value.size(), 1u);
    EXPECT_EQ(dangling.consumed, std::string("GROUP BY a").size());
    auto absent = run_group_by("GROUPS BY a");
    EXPECT_FALSE(absent.matched || absent.hard_failure);
}

TEST(GroupByClause, FailuresNameTheExpectedPart) {
    // The four dots are the "..." of the expected text followed by the full stop of the message.
    // In "t. sym" the space after the dot breaks the qualified name.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"GROUP sym", "At line 1: expected BY."},
        {"GROUP BY t. sym", "At line 1: expected duration or column_name, ...."},
        {"GROUP BY ,", "At line 1: expected duration or column_name, ...."},
    };
    for (const auto& [text, message] : rows) {
        auto out = run_group_by(text);
        EXPECT_TRUE(out.hard_failure) << text;
        EXPECT_EQ(out.message.substr(0, out.message.find('\n')), message) << text;
    }
}

}  // namespace
}  // namespace mvl::query
