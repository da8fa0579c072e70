/*
 * Checks how select items are named, where an item or a list stops, and which failures are hard.
 * Texts run through run_statement, and the resulting trees are compared as s-expressions, except
 * for the sub-select, whose table and range are examined directly.
 */
#include "query/grammar/client_function_parsers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/grammar/statement_testing.h"
#include "query/tree/sexpr.h"

namespace {

using namespace mvl::query;
using statement_testing::run_statement;

struct item {
    std::string name;
    std::string tree;
};

// Reduces each function to its name and printed tree, so that expected values can be written as
// plain strings.
std::vector<item> items_of(const std::vector<client_function>& list) {
    std::vector<item> out;
    for (const auto& f : list) out.push_back({f.name, to_sexpr(f.value)});
    return out;
}

bool operator==(const item& a, const item& b) {
    return a.name == b.name && a.tree == b.tree;
}
// Lets gtest print both fields when a comparison fails.
std::ostream& operator<<(std::ostream& os, const item& i) {
    return os << "{" << i.name << ", " << i.tree << "}";
}

// An alias may be qualified, quoted or a keyword: "t.y" names the item y, and "from" is accepted
// after AS. Blanks around AS are optional where the neighbouring characters already end the word,
// as in "max(a)AS$m".
TEST(SelectItemGrammar, NamesComeFromTheAliasColumnPart) {
    struct list_case {
        std::string text;
        std::vector<item> expected;
    };
    const list_case cases[] = {
        {"avg(x)", {{"", "(agg 4 x)"}}},
        {"avg(x) AS m", {{"m", "(agg 4 x)"}}},
        {"avg(x) as m", {{"m", "(agg 4 x)"}}},
        {"x AS t.y", {{"y", "x"}}},
        {"x AS \"mean value\"", {{"mean value", "x"}}},
        {"a, b AS c, d", {{"", "a"}, {"c", "b"}, {"", "d"}}},
        {"a + 1 AS from, *", {{"from", "(plus a 1)"}, {"", "*"}}},
        {"max(a)AS$m,t.b", {{"$m", "(agg 3 a)"}, {"", "t.b"}}},
    };
    for (const auto& c : cases) {
        const auto out = run_statement<client_functions_parser, std::vector<client_function>>(c.text);
        ASSERT_TRUE(out.matched && out.consumed == c.text.size()) << c.text << ": " << out.message;
        EXPECT_EQ(items_of(out.value), c.expected) << c.text;
        for (const auto& f : out.value) {
            // The parser leaves hidden and position at these values; they are not derived from the
            // item's place in the list.
            EXPECT_FALSE(f.hidden) << c.text;
            EXPECT_EQ(f.position, 0) << c.text;
        }
    }
}

TEST(SelectItemGrammar, ItemsEndWhereNoAliasOrItemFollows) {
    struct stop_case {
        std::string text;
        std::size_t consumed;  // trailing whitespace included
        std::size_t items;
    };
    const stop_case cases[] = {
        {"x ASx", 2, 1},        // ASx is no AS
        {"x AS_y", 2, 1},       // nor is AS_y
        {"a, b,", 4, 2},        // the trailing ',' is the caller's
        {"a, b, FROM", 10, 3},  // a keyword is a column name here
    };
    // For "x ASx" the count is x plus one blank, so the rejected AS is given back. For "a, b," it
    // is 4, just before the last comma.
    for (const auto& c : cases) {
        const auto out = run_statement<client_functions_parser, std::vector<client_function>>(c.text);
        ASSERT_TRUE(out.matched) << c.text << ": " << out.message;
        EXPECT_EQ(out.consumed, c.consumed) << c.text;
        EXPECT_EQ(out.value.size(), c.items) << c.text;
    }
    // With no first item the list fails softly, leaving the caller free to try something else.
    const auto none = run_statement<client_functions_parser, std::vector<client_function>>(", a");
    EXPECT_FALSE(none.matched || none.hard_failure);
}

TEST(SelectItemGrammar, AnAliasIsRequiredAfterAs) {
    for (const std::string text : {"x AS", "x AS ,y", "avg(x) AS 1"}) {
        const auto out = run_statement<client_function_parser, client_function>(text);
        EXPECT_TRUE(out.hard_failure) << text;
        EXPECT_FALSE(out.matched) << text;
    }
    // The slot names what was recorded before: here the sub-select's item.
    const std::string text = "(SELECT x FROM t) AS";
    const auto out = run_statement<client_function_parser, client_function>(text);
    // Offset 20 is the end of the text, where the alias should have started.
    EXPECT_EQ(out.message, statement_testing::one_line_report(text, "function(column_name)", 20));
}

TEST(SelectItemGrammar, SubSelectItemReadsItsRange) {
    const std::string text = "(SELECT x FROM t IN RANGE(a, +1h))";
    const auto out = run_statement<client_function_parser, client_function>(text);
    ASSERT_TRUE(out.matched && out.consumed == text.size()) << out.message;
    EXPECT_EQ(out.value.name, "");
    const auto& node = std::get<mvl::variant::recursive_wrapper<sub_select>>(out.value.value);
    EXPECT_EQ(node->table, "t");
    // Index 0 is the alternative holding a column name and index 2 the one holding a duration; +1h
    // is stored as 3600 in the fourth field.
    ASSERT_EQ(node->range.begin.index(), 0u);
    EXPECT_EQ(std::get<0>(node->range.begin), identifier("a"));
    ASSERT_EQ(node->range.end.index(), 2u);
    EXPECT_EQ(std::get<2>(node->range.end), (mvl::time::duration{0, 0, 0, 3600, 0}));
}

}  // namespace
