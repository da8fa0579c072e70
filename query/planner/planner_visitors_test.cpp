/*
 * Checks the planner's walks on small hand-built trees, comparing results as s-expressions and
 * failures by status and recorded message. The first test covers the unqualified copy of
 * conditions. The SelectItems tests cover qualifying an item against one table, recognising
 * qualified items, and the checks that refuse unqualified columns. Message counts are asserted
 * along with statuses, so a check that passes must also leave the report untouched.
 */
#include "query/planner/planner_visitors.h"

#include <gtest/gtest.h>

#include "query/planner/planner_testing.h"
#include "query/tree/sexpr.h"
#include "query/tree/tree_testing.h"

namespace {

using namespace mvl::query;
using namespace mvl::query::testing;

TEST(UnqualifiedCopy, EveryReferenceLosesItsTableAndEveryNodeIsNew) {
    find source;
    // An attached set, there to show below that the copy points to the same set and does not clone
    // it.
    source.entry_names = std::make_shared<std::set<std::string>>();
    const condition c = cbin<and_>(cbin<equal>(cid("t", "a"), cint(1)),
                                   cbin<or_>(cbin<greater>(cid("u", "b"), cint(2)), condition(source)));
    const condition copy = conditional_expression_transformer{}(c);
    EXPECT_EQ(to_condition_sexpr(copy), "(and_ (equal a 1) (or_ (greater b 2) find(0)))");
    const auto& root = std::get<binary_condition_node<and_>>(copy);
    // Equal text would also fit a shared tree; different node addresses show that the root was
    // built anew.
    EXPECT_NE(root.pointer(), std::get<binary_condition_node<and_>>(c).pointer());
    // The text above covers the table's name; its identity has to be cleared too, back to the
    // default value.
    EXPECT_EQ(std::get<identifier>(std::get<binary_condition_node<equal>>(root->left)->left).table_identity,
              mvl::chord::entry_id{});
    const auto& kept = std::get<find>(std::get<binary_condition_node<or_>>(root->right)->right);
    EXPECT_EQ(kept.entry_names, source.entry_names);  // attached sets shared

    // An aggregation used as a condition: its kind, 23, and its parameter, 10, must survive while
    // t is dropped from the operand.
    const condition agg = condition(unary_condition_node<aggregation_op>(make_condition_node(
        cid("t", "a"), aggregation_op{mvl::aggregation_type::moving_average, {std::uint64_t{10}}})));
    const condition agg_copy = conditional_expression_transformer{}(agg);
    EXPECT_EQ(to_condition_sexpr(agg_copy), "(agg 23 a 10)");
}

// The fixture is built afresh for each test, so a test may change t, as the qualification test
// does with its identity.
class SelectItems : public ::testing::Test {
protected:
    table_info t = make_table("t", {{"x"}, {"$key", 4}});
};

TEST_F(SelectItems, QualifyingAgainstOneTable) {
    struct qualify_case {
        const char* name;
        expression e;
        bool ok;
        std::string expected;
    };
    // A single missing column spoils the whole item, even when the left operand did resolve. "u.x"
    // and "$timestamp" are absent from t but pass unchanged, since neither is looked up.
    const qualify_case cases[] = {
        {"column of the table", ebin<plus>(eid("x"), eint(1)), true, "(plus t.x 1)"},
        {"missing column", ebin<plus>(eid("y"), eint(1)), false, "null"},
        {"missing on the right", ebin<covariance>(eid("x"), eid("y")), false, "null"},
        {"another table's reference", eid("u", "x"), true, "u.x"},
        {"special column", eid("$timestamp"), true, "$timestamp"},
        {"$key is a column", eid("$key"), true, "t.$key"},
        {"unary", eun<negation>(eid("x")), true, "(neg t.x)"},
        {"aggregation", eagg(mvl::aggregation_type::sum, eid("x")), true, "(agg 9 t.x)"},
    };
    for (const auto& c : cases) {
        const auto [ok, q] = qualify_expression(t, t.columns, c.e);
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(to_sexpr(q), c.expected) << c.name;
    }
    t.table_identity.fill(0x5c);  // the table record's identity, not one derived from its name
    const auto [ok, q] = qualify_expression(t, t.columns, ebin<plus>(eid("x"), eint(1)));
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::get<identifier>(std::get<binary_node<plus>>(q)->left).table_identity, t.table_identity);
}

// Only the presence of a table name matters, not whether such a table exists. "$table" passes
// without one, while "$key" and an empty column name count as ordinary unqualified columns.
TEST_F(SelectItems, FullQualification) {
    EXPECT_FALSE(is_qualified_expression(eid("x")));
    EXPECT_TRUE(is_qualified_expression(eid("t", "x")));
    EXPECT_TRUE(is_qualified_expression(eid("$table")));
    EXPECT_FALSE(is_qualified_expression(eid("$key")));
    EXPECT_FALSE(is_qualified_expression(eid("")));
    EXPECT_TRUE(is_qualified_expression(ebin<plus>(eid("t", "x"), eint(2))));
    EXPECT_FALSE(is_qualified_expression(ebin<plus>(eid("t", "x"), eid("y"))));
    EXPECT_FALSE(is_qualified_expression(eun<negation>(eid("y"))));
}

TEST_F(SelectItems, ChecksOfItemsOverSeveralTables) {
    planner_messages report;
    EXPECT_EQ(check_covariance_operands(report, ebin<covariance>(eid("a"), eid("t", "b"))),
              MVL_E_INVALID_ARGUMENT);
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_EQ(report.messages[0], "The expression must be fully qualified: a");
    // The covariance check must pass through the plus to reach the correlation. Its left operand
    // is qualified, so the message names b.
    EXPECT_EQ(
        check_covariance_operands(report, ebin<plus>(eint(1), ebin<correlation>(eid("t", "a"), eid("b")))),
        MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(report.messages.back(), "The expression must be fully qualified: b");
    EXPECT_EQ(check_covariance_operands(report, ebin<covariance>(eid("t", "a"), eid("t", "b"))), MVL_SUCCESS);
    EXPECT_EQ(check_covariance_operands(report, eid("a")), MVL_SUCCESS);  // no covariance at all
    // Still the two messages of the failing calls: the passing ones added nothing.
    EXPECT_EQ(report.messages.size(), 2u);

    // Cleared so that the counts below start from zero.
    report.messages.clear();
    const auto moving = eagg(mvl::aggregation_type::moving_average, eid("a"), {std::uint64_t{10}});
    EXPECT_EQ(check_transformation_columns(report, moving), MVL_E_NOT_IMPLEMENTED);
    ASSERT_EQ(report.messages.size(), 1u);
    // The message prints the whole aggregation with its parameter, not just the offending column.
    EXPECT_EQ(report.messages[0], "Unsupported aggregation of transformations ('moving_average(a,10)').");
    // Found beneath an ordinary aggregation; qualified operands pass.
    EXPECT_EQ(check_transformation_columns(report, eagg(mvl::aggregation_type::sum, moving)),
              MVL_E_NOT_IMPLEMENTED);
    EXPECT_EQ(check_transformation_columns(
                  report, eagg(mvl::aggregation_type::cumulative_sum, ebin<plus>(eid("t", "a"), eint(1)))),
              MVL_SUCCESS);
    EXPECT_EQ(check_transformation_columns(report, eagg(mvl::aggregation_type::sum, eid("a"))), MVL_SUCCESS);
    // One message from the bare moving average and one from the same node under sum; the two
    // passing calls add none.
    EXPECT_EQ(report.messages.size(), 2u);
}

TEST_F(SelectItems, OrdinaryAggregationsOverUnqualifiedColumns) {
    using mvl::aggregation_type;
    EXPECT_TRUE(has_unqualified_aggregation(eagg(aggregation_type::sum, eid("a"))));
    // The search goes down through the plus, and past the qualified t.b to the bare a inside the
    // sum.
    EXPECT_TRUE(has_unqualified_aggregation(
        ebin<plus>(eint(1), eagg(aggregation_type::sum, ebin<plus>(eid("t", "b"), eid("a"))))));
    EXPECT_FALSE(has_unqualified_aggregation(eagg(aggregation_type::sum, eid("t", "a"))));
    // The transformation does not count itself, but it is looked into: a bare column below it
    // gives false, an ordinary sum below it gives true.
    EXPECT_FALSE(has_unqualified_aggregation(eagg(aggregation_type::moving_sum, eid("a"))));
    EXPECT_TRUE(has_unqualified_aggregation(
        eagg(aggregation_type::moving_sum, eagg(aggregation_type::sum, eid("a")))));
    EXPECT_FALSE(has_unqualified_aggregation(eid("a")));
    EXPECT_TRUE(is_transformation_aggregation(aggregation_type::rsi));
    EXPECT_FALSE(is_transformation_aggregation(aggregation_type::adjacent_count));
    // 200 is beyond the 38 flags and must be answered by the range test, not by a read past the
    // table.
    EXPECT_FALSE(is_transformation_aggregation(static_cast<aggregation_type>(200)));
}

}  // namespace
