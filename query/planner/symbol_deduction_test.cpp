/*
 * Checks how a condition's symbol columns are traced to symbol tables and which string literals
 * get recorded against them. The tests wrap a small tree and the FROM tables in a state, run the
 * deduction, and read the returned summary, the resolutions gathered in the state, and the
 * condition itself, which the call rewrites in place. The resolutions hold pointers into the
 * condition's nodes, so the condition has to outlive their use.
 */
#include "query/planner/symbol_deduction.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "query/planner/planner_testing.h"
#include "query/tree/sexpr.h"
#include "query/tree/tree_testing.h"

namespace {

using namespace mvl::query;
using namespace mvl::query::testing;

class SymbolDeduction : public ::testing::Test {
protected:
    std::vector<table_info> one = {make_table("t", {{"sym", 5, "s"}, {"sym2", 5, "s2"}, {"x"}})};
    // sym is a symbol column in both tables, each with its own symbol table.
    std::vector<table_info> two = {make_table("t1", {{"sym", 5, "s1"}}),
                                   make_table("t2", {{"sym", 5, "s2"}, {"bare", 5}})};
};

TEST_F(SymbolDeduction, EqualityRecordsTheLiteralOperand) {
    for (const bool literal_on_right : {true, false}) {
        condition c =
            literal_on_right ? cbin<equal>(cid("sym"), ctext("abc")) : cbin<equal>(ctext("abc"), cid("sym"));
        symbol_deduction_state state{c, {}, one};
        const auto d = deduce_symbol_tables(state);
        EXPECT_TRUE(d.symbol_column);
        ASSERT_EQ(state.resolutions.size(), 1u);
        EXPECT_EQ(state.resolutions[0].symbol_table, "s");
        const auto& node =
            std::get<binary_condition_node<equal>>(c);  // the caller's condition, now qualified
        // Compares addresses, not text: the recorded literal has to be the operand inside the
        // rewritten tree, on whichever side it was written. A pointer into the tree as it was
        // before qualification would fail here.
        EXPECT_EQ(state.resolutions[0].literal, literal_on_right ? &node->right : &node->left);
        EXPECT_EQ(std::get<std::string>(*state.resolutions[0].literal), "abc");
    }
}

TEST_F(SymbolDeduction, CombiningRules) {
    {
        // The comparison on x adds no symbol table, so the or_ passes up the single table found on
        // its left side.
        condition c = cbin<or_>(cbin<equal>(cid("sym"), ctext("abc")), cbin<greater>(cid("x"), cint(3)));
        symbol_deduction_state state{c, {}, one};
        const auto d = deduce_symbol_tables(state);
        EXPECT_TRUE(d.symbol_column);
        EXPECT_EQ(d.symbol_tables.size(), 1u);
        EXPECT_EQ(state.resolutions.size(), 1u);
    }
    {
        condition c = cbin<equal>(cid("sym"), cid("sym2"));
        symbol_deduction_state state{c, {}, one};
        const auto d = deduce_symbol_tables(state);
        // Two symbol columns with different tables, s and s2, leave nothing to pass up: there is
        // no literal to record, and both flags come back false.
        EXPECT_FALSE(d.symbol_column);
        EXPECT_FALSE(d.string_literal);
        EXPECT_TRUE(d.symbol_tables.empty());
        EXPECT_TRUE(state.resolutions.empty());
    }
    {
        // An ordering comparison passes the symbol side up and records nothing.
        condition c = cbin<less>(cid("t", "sym"), ctext("m"));
        symbol_deduction_state state{c, {}, one};
        EXPECT_TRUE(deduce_symbol_tables(state).symbol_column);
        EXPECT_TRUE(state.resolutions.empty());
    }
}

TEST_F(SymbolDeduction, AReferenceInTwoTablesIsQualifiedFirstAndDeducedOnce) {
    condition c = cbin<equal>(cid("sym"), ctext("abc"));
    symbol_deduction_state state{c, {}, two};
    // The summary is not needed here; the call matters for what it does to c and to the state.
    deduce_symbol_tables(state);
    EXPECT_EQ(to_condition_sexpr(c), "(and_ (equal t1.sym 'abc') (equal t2.sym 'abc'))");
    ASSERT_EQ(state.resolutions.size(), 2u);
    const auto& root = std::get<binary_condition_node<and_>>(c);
    // With sym in both tables, the one written literal becomes two, one under each side of the
    // and_. Each copy has its own address and is paired with the symbol table of its own side: s1
    // for t1, s2 for t2.
    EXPECT_EQ(state.resolutions[0].literal, &std::get<binary_condition_node<equal>>(root->left)->right);
    EXPECT_EQ(state.resolutions[0].symbol_table, "s1");
    EXPECT_EQ(state.resolutions[1].literal, &std::get<binary_condition_node<equal>>(root->right)->right);
    EXPECT_EQ(state.resolutions[1].symbol_table, "s2");
}

TEST_F(SymbolDeduction, ASymbolColumnWithoutSymbolTableEnds) {
    // Only t2 has this column, so qualifying yields a single comparison and no and_.
    condition c = cbin<equal>(cid("bare"), ctext("abc"));
    symbol_deduction_state state{c, {}, two};
    const auto d = deduce_symbol_tables(state);  // returns: no second round
    EXPECT_TRUE(d.symbol_column);
    EXPECT_TRUE(d.symbol_tables.empty());
    EXPECT_TRUE(state.resolutions.empty());
    EXPECT_EQ(to_condition_sexpr(c), "(equal t2.bare 'abc')");
}

TEST_F(SymbolDeduction, AQualifiedReferenceOutsideTheTablesIsAnError) {
    condition c = cbin<equal>(cid("t9", "sym"), ctext("abc"));
    symbol_deduction_state state{c, {}, one};
    EXPECT_THROW(deduce_symbol_tables(state), std::out_of_range);
    // Here the table is known and the column is not; the first case had an unknown table. Both end
    // in the same exception type.
    condition d = cbin<equal>(cid("t", "nope"), ctext("abc"));
    symbol_deduction_state other{d, {}, one};
    EXPECT_THROW(deduce_symbol_tables(other), std::out_of_range);
}

}  // namespace
