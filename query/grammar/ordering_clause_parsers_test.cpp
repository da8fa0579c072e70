/*
 * Runs the ORDER BY and RESTRICT TO grammars on their own over short texts and checks the value
 * built, how far the parse got and what a failure reports. Soft failures, where the clause is
 * simply absent, are told apart from hard ones, where its first keyword matched and the rest did
 * not.
 */
#include "query/grammar/ordering_clause_parsers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/grammar/statement_testing.h"
#include "query/tree/sexpr.h"

namespace {

using namespace mvl::query;
using namespace mvl::query::statement_testing;
using mvl::kernel::restriction_type;
using order_list = std::vector<ast::order_by_clause>;

// "key order, key order" with order 0 (asc) or 1 (desc).
std::string describe(const order_list& items) {
    std::string out;
    for (const auto& item : items) {
        // The separator goes in before each item but the first, so an empty list gives an empty
        // text.
        if (!out.empty()) out += ", ";
        // The cast ties the expected texts to the enumerator values: asc must stay 0 and desc 1.
        out += to_sexpr(item.expr) + " " + std::to_string(static_cast<int>(item.order));
    }
    return out;
}

TEST(OrderByClause, ItemsKeepTheirOrderAndDefaultToAscending) {
    const struct {
        std::string text;
        std::string items;
    } cases[] = {
        {"ORDER BY x", "x 0"},
        {"ORDER BY x DESC, a + b", "x 1, (plus a b) 0"},
        {"order by x Desc", "x 1"},
        {"ORDER BY a + b DESC", "(plus a b) 1"},
        {"ORDER BY t.p asc, avg(q) desc, 3", "t.p 0, (agg 4 q) 1, 3 0"},
    };
    for (const auto& c : cases) {
        const auto out = run_statement<order_by_parser, order_list>(c.text);
        ASSERT_TRUE(out.matched) << c.text << ": " << out.message;
        // A match alone may cover just a prefix, so the consumed length shows that nothing was
        // left over.
        EXPECT_EQ(out.consumed, c.text.size()) << c.text;
        EXPECT_EQ(describe(out.value), c.items) << c.text;
    }
}

TEST(OrderByClause, WhatFollowsAnItemIsLeftToTheCaller) {
    const struct {
        std::string text;
        std::size_t consumed;
        std::string items;
    } cases[] = {
        {"ORDER BY x descending", 15, "x 1"},  // DESC taken, "ending" left
        {"ORDER BY x,", 10, "x 0"},            // a dangling ',' is given back
        {"ORDER BY x, y LIMIT 1", 14, "x 0, y 0"},
    };
    for (const auto& c : cases) {
        const auto out = run_statement<order_by_parser, order_list>(c.text);
        ASSERT_TRUE(out.matched) << c.text << ": " << out.message;
        // Consumed counts blanks already skipped: "ORDER BY x, y" is 13 bytes, and the blank
        // before LIMIT makes 14. For "x," it is 10, since the list steps back to before the comma
        // when no item follows.
        EXPECT_EQ(out.consumed, c.consumed) << c.text;
        EXPECT_EQ(describe(out.value), c.items) << c.text;
    }
    // ORDER must end at a word boundary, so "ORDERBY" is not this clause at all: the parse fails
    // softly and the caller may try something else.
    const auto glued = run_statement<order_by_parser, order_list>("ORDERBY x");
    EXPECT_FALSE(glued.matched || glued.hard_failure);
}

// The number in each case is the byte offset of the report: 6 is the x standing where BY belongs,
// 8 is the end of "ORDER BY", and 9 is the parenthesis after the skipped blank.
TEST(OrderByClause, FailuresNameTheMissingPart) {
    const failure_case cases[] = {
        {"ORDER x", "BY", 6},
        {"ORDER BY", "column_name [ASC or DESC], ...", 8},
        {"ORDER BY )", "column_name [ASC or DESC], ...", 9},
    };
    expect_reports<order_by_parser, order_list>(cases);
}

// The cases cover each restriction kind, letter case, blanks around the parentheses and
// table-qualified names on either column.
TEST(RestrictToClause, KindColumnAndByColumn) {
    const struct {
        std::string text;
        restriction_type kind;
        std::string column_table, column, by_table, by;
    } cases[] = {
        {"RESTRICT TO first(price)", restriction_type::first, "", "price", "", "$timestamp"},
        {"restrict to MAX ( t.p ) by ts", restriction_type::max, "t", "p", "", "ts"},
        {"RESTRICT TO last(p) BY u.ts", restriction_type::last, "", "p", "u", "ts"},
        {"RESTRICT TO min(p)", restriction_type::min, "", "p", "", "$timestamp"},
        {"RESTRICT TO abs_max(price)", restriction_type::abs_max, "", "price", "", "$timestamp"},
        {"RESTRICT TO abs_min(price)", restriction_type::abs_min, "", "price", "", "$timestamp"},
    };
    for (const auto& c : cases) {
        const auto out = run_statement<restrict_to_parser, ast::restrict_to_clause>(c.text);
        ASSERT_TRUE(out.matched && out.consumed == c.text.size()) << c.text << ": " << out.message;
        EXPECT_EQ(out.value.restriction, c.kind) << c.text;
        EXPECT_EQ(out.value.column.table, c.column_table) << c.text;
        EXPECT_EQ(out.value.column.column, c.column) << c.text;
        EXPECT_EQ(out.value.by_column.table, c.by_table) << c.text;
        EXPECT_EQ(out.value.by_column.column, c.by) << c.text;
    }
    // BY is a distinct word: "BYts" is left over and the by-column stays $timestamp.
    const auto glued =
        run_statement<restrict_to_parser, ast::restrict_to_clause>("RESTRICT TO first(p) BYts");
    ASSERT_TRUE(glued.matched);
    // "RESTRICT TO first(p)" is 20 bytes and the blank after it is skipped, so the parse stops at
    // 21, right where "BYts" begins.
    EXPECT_EQ(glued.consumed, 21u);
    EXPECT_EQ(glued.value.by_column.column, "$timestamp");
}

// A kind without its parenthesis is reported at the kind: "maximum(p)" gives 12, where the word
// starts, not 15, where MAX ends. Once the parenthesis has matched, the report moves on to the
// missing part: 18 is the ')' of "first()", and 23 is the end of the text in the two cases that
// stop early.
TEST(RestrictToClause, FailuresAfterToNameTheRestrictionForm) {
    const failure_case cases[] = {
        {"RESTRICT first(price)", "TO", 9},
        {"RESTRICT TO maximum(p)", "restriction(column_name)", 12},
        {"RESTRICT TO avg(p)", "restriction(column_name)", 12},
        {"RESTRICT TO first(price", "restriction(column_name)", 23},
        {"RESTRICT TO first()", "restriction(column_name)", 18},
        {"RESTRICT TO first(p) BY", "restriction(column_name)", 23},
    };
    expect_reports<restrict_to_parser, ast::restrict_to_clause>(cases);
    // The longer word must fail softly, as an absent clause does; a hard failure here would mean
    // that the keyword matched inside "RESTRICTED".
    const auto longer = run_statement<restrict_to_parser, ast::restrict_to_clause>("RESTRICTED TO first(p)");
    EXPECT_FALSE(longer.matched || longer.hard_failure);
}

}  // namespace
