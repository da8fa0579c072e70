/*
 * Checks build_table_restrictions() on a context filled by hand, with no query run and no earlier
 * planning step. A case states a WHERE as text and the columns requested, may set more context
 * fields, calls build() once, and then reads the maps and the residue left in the context.
 * Expected conditions are compared as printed text, so both sides go through the same parser and
 * printer. The failure cases compare the whole message list, which also proves that a single
 * message was added.
 */
#include "query/planning/table_restrictions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "query/planning/restriction_testing.h"
#include "query/tree/tree_printer.h"

namespace mvl::query {
namespace {

using kernel::column_type;

// Parses the text inside a dummy SELECT and prints its condition back. Using this for the expected
// side keeps the tests independent of how the printer spaces or brackets an expression.
std::string condition_text(const std::string& where) {
    return print_conditional_expression(testing::parse_select("SELECT a FROM t WHERE " + where).where);
}

// t1 (a INT64, p DOUBLE, k INT64, s STRING; shard size 10), t2 (b INT64, k DOUBLE, c INT64; 20), the
// WHERE given as written (already qualified where it needs to be), every listed column requested.
struct restriction_planning {
    query_context context{nullptr};
    mvl_error_t status = MVL_SUCCESS;

    // The two tables share the name k on purpose: it is INT64 at index 2 in t1 and DOUBLE at index
    // 1 in t2, so a test can tell which table's description a restriction was filled from.
    restriction_planning(const std::string& where,
                         std::initializer_list<std::pair<const char*, const char*>> requested,
                         bool single_qualifier = false) {
        testing::add_columns_table(context, "t1",
                                   {{"a", column_type::int64},
                                    {"p", column_type::double_},
                                    {"k", column_type::int64},
                                    {"s", column_type::string}},
                                   10);
        testing::add_columns_table(
            context, "t2",
            {{"b", column_type::int64}, {"k", column_type::double_}, {"c", column_type::int64}}, 20);
        context.where_condition = testing::parse_select("SELECT a FROM t WHERE " + where).where;
        // 3 marks a condition whose truth depends on the rows, the same value where_planning.cpp
        // tests for before it checks a condition.
        context.where_truth = 3;
        context.single_qualifier = single_qualifier;
        for (const auto& [table, column] : requested) {
            const api::entry_key key(table);
            column_request_key request;
            request.column = table_column_id{key.id, table, column};
            // Requests of one table gather under one key: operator[] creates the table's entry on
            // its first column and later columns join it.
            context.columns_by_table[table_key{key.id, table}].emplace(request, planned_column_request{});
        }
    }
    mvl_error_t build() {
        restriction_work_list work;
        // The work list is dropped on return, since the tests judge the step by the context alone.
        // The status is kept as well as returned.
        return status = build_table_restrictions(context, work);
    }
    // The keys of column_restrictions as "table.column" text. Pieces filed in
    // qualified_restrictions do not show here.
    std::set<std::string> restricted() const {
        std::set<std::string> out;
        for (const auto& [column, r] : context.column_restrictions) out.insert(identifier_text(column));
        return out;
    }
    // The residue's column references after its first element, sorted.
    std::vector<std::string> residue_columns(std::size_t from) const {
        std::vector<std::string> out;
        // std::get throws on an element that is not an identifier, so `from` has to skip a leading
        // condition: 1 when the WHERE was cut, 0 when the residue holds columns alone.
        for (std::size_t i = from; i < context.restriction_residue.size(); ++i)
            out.push_back(identifier_text(std::get<identifier>(context.restriction_residue[i])));
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Four columns are requested and two of them have a piece. That gives two restrictions, a residue
// of three elements (the AND, t1.p, t2.c) and four defaults, as a column with a piece gets a
// default too.
TEST(TableRestrictions, EachColumnsPieceBecomesItsRestriction) {
    restriction_planning p("t1.a > 1 AND t2.b < 2", {{"t1", "a"}, {"t1", "p"}, {"t2", "b"}, {"t2", "c"}});
    ASSERT_EQ(p.build(), MVL_SUCCESS);
    EXPECT_EQ(p.restricted(), (std::set<std::string>{"t1.a", "t2.b"}));
    const column_restriction& a = p.context.column_restrictions.at(identifier("t1", "a"));
    EXPECT_EQ(print_conditional_expression(a.condition), condition_text("t1.a > 1"));
    // The shard size given to t1 comes back as table_value; t2's 20 is checked below in the same
    // way.
    EXPECT_EQ(a.table_value, 10);
    // 2 is the number of INT64 here, and the index is the column's place in its table's list, so
    // a, listed first, has 0.
    EXPECT_EQ(a.column_type, 2);
    EXPECT_EQ(a.column_index, 0u);
    EXPECT_EQ(a.restrict_kind, no_restriction);
    const column_restriction& b = p.context.column_restrictions.at(identifier("t2", "b"));
    EXPECT_EQ(b.table_value, 20);
    EXPECT_EQ(print_conditional_expression(b.condition), condition_text("t2.b < 2"));
    // The residue: the cut condition over its two pieces, then the columns without a piece.
    ASSERT_EQ(p.context.restriction_residue.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<binary_sub_node<and_>>(p.context.restriction_residue[0]));
    EXPECT_EQ(p.residue_columns(1), (std::vector<std::string>{"t1.p", "t2.c"}));
    ASSERT_EQ(p.context.default_restrictions.size(), 4u);
    for (const auto& [column, r] : p.context.default_restrictions) {
        // The assertion guards the std::get below it, which would throw if the default held
        // anything but a plain bool.
        ASSERT_TRUE(std::holds_alternative<bool>(r.condition)) << identifier_text(column);
        EXPECT_TRUE(std::get<bool>(r.condition)) << identifier_text(column);
        EXPECT_NE(r.column_type, unset_column_type) << identifier_text(column);
    }
    EXPECT_EQ(p.context.default_restrictions.at(identifier("t2", "c")).column_index, 2u);
}

// The same kind of AND as above, but with the single qualifier flag set the WHERE stays whole: no
// column gets a piece, and the residue starts directly with columns, hence the 0 passed below.
TEST(TableRestrictions, ASingleQualifierCutsNothing) {
    restriction_planning p("t1.a > 1 AND t1.p < 2", {{"t1", "a"}, {"t1", "p"}}, true);
    ASSERT_EQ(p.build(), MVL_SUCCESS);
    EXPECT_TRUE(p.context.column_restrictions.empty());
    EXPECT_EQ(p.residue_columns(0), (std::vector<std::string>{"t1.a", "t1.p"}));
    EXPECT_EQ(p.context.default_restrictions.size(), 2u);
}

// Only t1.a is requested, yet k is restricted in both tables: the restrictions follow the columns
// of the condition, not the requests.
TEST(TableRestrictions, AnUnqualifiedPieceGoesToEveryTableWithTheColumn) {
    restriction_planning p("k > 1 AND t1.a < 3", {{"t1", "a"}});
    ASSERT_EQ(p.build(), MVL_SUCCESS);
    EXPECT_EQ(p.restricted(), (std::set<std::string>{"t1.a", "t1.k", "t2.k"}));
    // Each copy of the piece is described by its own table: 0 is DOUBLE, the type of k in t2,
    // while index 2 is the place of k in t1.
    EXPECT_EQ(p.context.column_restrictions.at(identifier("t2", "k")).column_type, 0);
    EXPECT_EQ(p.context.column_restrictions.at(identifier("t1", "k")).column_index, 2u);
}

// Pieces written with and without the table on one column are filed apart, each with its own
// condition, whatever the residue makes of them; a column's second piece of one kind is refused.
TEST(TableRestrictions, PiecesWithAndWithoutTheTableOnOneColumnAreFiledApart) {
    const struct {
        const char* where;
        std::set<std::string> unqualified;  // column_restrictions: the pieces written without a table
        // A piece written with its table is expected here only when the same column also has an
        // unqualified piece. Otherwise it stays in the set above, as t1.a does in the third case
        // and t2.b in the fourth.
        std::set<std::string> qualified;    // qualified_restrictions
        // The condition expected under the key t1.k in column_restrictions, and below it the one
        // under the same key in qualified_restrictions.
        const char* t1_k_unqualified;
        const char* t1_k_qualified;
    } cases[] = {
        {"k > 1 AND t1.k < 3", {"t1.k", "t2.k"}, {"t1.k"}, "k > 1", "t1.k < 3"},
        {"t1.k < 3 OR NOT (k > 1)", {"t1.k", "t2.k"}, {"t1.k"}, "NOT (k > 1)", "t1.k < 3"},
        // A symbol comparison cut by tables beside its partner on the column.
        {"((t1.k = 1 AND t2.k = 1) AND k IS NOT NULL) AND t1.a > 0",
         {"t1.a", "t1.k", "t2.k"},
         {"t1.k", "t2.k"},
         "k IS NOT NULL",
         "t1.k = 1"},
        {"(k > 1 OR t1.a > 0) AND (t1.k < 3 OR t2.b > 0)",
         {"t1.a", "t1.k", "t2.b", "t2.k"},
         {"t1.k"},
         "k > 1",
         "t1.k < 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        restriction_planning p(c.where, {{"t1", "a"}});
        ASSERT_EQ(p.build(), MVL_SUCCESS) << (p.context.messages.empty() ? "" : p.context.messages[0]);
        EXPECT_EQ(p.restricted(), c.unqualified);
        std::set<std::string> qualified;
        for (const auto& [column, r] : p.context.qualified_restrictions)
            qualified.insert(identifier_text(column));
        EXPECT_EQ(qualified, c.qualified);
        // Both maps use the same key, so comparing the key sets alone would not notice the two
        // conditions being swapped.
        EXPECT_EQ(
            print_conditional_expression(p.context.column_restrictions.at(identifier("t1", "k")).condition),
            condition_text(c.t1_k_unqualified));
        const column_restriction& q = p.context.qualified_restrictions.at(identifier("t1", "k"));
        EXPECT_EQ(print_conditional_expression(q.condition), condition_text(c.t1_k_qualified));
        // The qualified piece carries the table's description as well: k is the third column of
        // t1, and t1's shard size is 10.
        EXPECT_EQ(q.column_index, 2u);
        EXPECT_EQ(q.table_value, 10);
    }
}

TEST(TableRestrictions, AFindPieceCarriesItsTablesFoundValues) {
    restriction_planning p("t1.s IN FIND(TAG='x') AND t2.b > 1", {{"t1", "s"}});
    // Takes a copy of the FIND out of the left side of the AND. The values are set on the copy
    // only, so the find inside the WHERE still has none, and the values checked at the end must
    // have come from table_finds.
    find own = std::get<find>(std::get<binary_condition_node<in_>>(
                                  std::get<binary_condition_node<and_>>(p.context.where_condition)->left)
                                  ->right);
    own.values = std::make_shared<std::set<std::int64_t>>(std::set<std::int64_t>{1, 2});
    own.entry_names = std::make_shared<std::set<std::string>>();
    // Filed under t1, the table whose column stands before the IN.
    p.context.table_finds[column_of_table(api::entry_key("t1"))].push_back(own);
    ASSERT_EQ(p.build(), MVL_SUCCESS);
    const auto& s = p.context.column_restrictions.at(identifier("t1", "s"));
    const find& carried = std::get<find>(std::get<binary_condition_node<in_>>(s.condition)->right);
    // Must hold before the pointer is dereferenced on the next line.
    ASSERT_TRUE(carried.values);
    EXPECT_EQ(*carried.values, (std::set<std::int64_t>{1, 2}));
}

// The restriction names k without a table, and each piece gets the type and index of k in its own
// table: INT64 (2) at index 2 for t1, DOUBLE (0) at index 1 for t2.
TEST(TableRestrictions, RestrictToIsDescribedPerTable) {
    restriction_planning p("t1.a > 1 AND t2.b < 2", {{"t2", "c"}});
    p.context.restriction_kind = 3;
    p.context.restriction_column = identifier("k");
    p.context.restriction_by_column = identifier("$timestamp");
    ASSERT_EQ(p.build(), MVL_SUCCESS);
    const column_restriction& a = p.context.column_restrictions.at(identifier("t1", "a"));
    EXPECT_EQ(a.restrict_kind, 3);
    EXPECT_EQ(a.restrict_type, 2);
    EXPECT_EQ(a.restrict_index, 2u);
    const column_restriction& b = p.context.column_restrictions.at(identifier("t2", "b"));
    EXPECT_EQ(b.restrict_type, 0);
    EXPECT_EQ(b.restrict_index, 1u);
    // Restricting by "$timestamp" leaves by_type unset, as it is no column of the table's list.
    EXPECT_EQ(b.by_type, unset_column_type);
}

// Covers an unknown table, an unknown column in the WHERE and in the restriction, an unsupported
// BY column and a WHERE that cannot be cut. The unknown restriction column zz is missing from both
// tables and still gives one message, so the step has to stop at the first failure.
TEST(TableRestrictions, FailuresEndTheStepWithOneMessage) {
    const struct {
        const char* where;
        std::pair<const char*, const char*> requested;
        std::uint8_t kind;
        const char* restricted;
        const char* by;
        mvl_error_t status;
        const char* message;
    } cases[] = {
        {"t9.a > 1 AND t2.b < 2",
         {"t1", "a"},
         no_restriction,
         "",
         "",
         MVL_E_ALIAS_NOT_FOUND,
         "Could not find table 't9'."},
        {"t1.zz > 1 AND t2.b < 2",
         {"t1", "a"},
         no_restriction,
         "",
         "",
         MVL_E_COLUMN_NOT_FOUND,
         "Could not find column 'zz'."},
        {"t1.a > 1 AND t2.b < 2",
         {"t1", "a"},
         3,
         "zz",
         "$timestamp",
         MVL_E_COLUMN_NOT_FOUND,
         "Could not find column 'zz'."},
        {"t1.a > 1 AND t2.b < 2",
         {"t1", "a"},
         3,
         "k",
         "p",
         MVL_E_NOT_IMPLEMENTED,
         "Unsupported restriction by column 'p'."},
        // One column restricted in two places cannot be cut: the split's status.
        {"(t1.a > 1 AND t2.b < 2) OR (t1.a < 0 AND t2.b > 5)",
         {"t1", "a"},
         no_restriction,
         "",
         "",
         MVL_E_NOT_IMPLEMENTED,
         "Cannot cut the WHERE condition into per-column restrictions."},
    };
    for (const auto& c : cases) {
        restriction_planning p(c.where, {c.requested});
        p.context.restriction_kind = c.kind;
        p.context.restriction_column = identifier(c.restricted);
        p.context.restriction_by_column = identifier(c.by);
        EXPECT_EQ(p.build(), c.status) << c.where;
        // Comparing the whole vector fails on a second message as well as on a wrong one.
        EXPECT_EQ(p.context.messages, std::vector<std::string>{c.message}) << c.where;
    }
}

}  // namespace
}  // namespace mvl::query
