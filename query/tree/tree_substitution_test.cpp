/*
 * Checks the conversion of expressions to conditions, the equality of conditions and the
 * substitution of sub-trees. Results are judged by structurally_equal, by the printed text, and by
 * node pointers where sharing or copying matters. Some conversion and substitution checks lean on
 * structurally_equal, so when several tests fail together, its own table of cases is the place to
 * look first.
 */
#include "query/tree/tree_substitution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "query/tree/tree_printer.h"
#include "query/tree/tree_testing.h"

namespace {

using namespace mvl::query;
using namespace mvl::query::testing;
using mvl::aggregation_type;

TEST(ToConditionalExpression, KeepsShapeSidesAndLeaves) {
    // The operands differ in kind and depth, so a swap of left and right would make the comparison
    // fail.
    const expression e = ebin<plus>(eid("a"), ebin<times>(eid("t", "b"), eint(2)));
    const auto c = to_conditional_expression(e);
    ASSERT_TRUE(c);
    EXPECT_TRUE(structurally_equal(*c, cbin<plus>(cid("a"), cbin<times>(cid("t", "b"), cint(2)))));

    // Cast type and aggregation parameters live in the operator data, not in the operands; the
    // printed EPOCH_MS and 4 show that both are carried over.
    const expression unary = eun<negation>(
        eun<cast>(eagg(aggregation_type::moving_average, eid("c"), {aggregation_parameter(std::uint64_t{4})}),
                  cast{cast_type::epoch_ms}));
    const auto cu = to_conditional_expression(unary);
    ASSERT_TRUE(cu);
    EXPECT_EQ(print_conditional_expression(*cu), "-(cast(moving_average(c,4) as EPOCH_MS))");
    const expression leaves =
        ebin<concat>(ebin<minus>(expression(), expression(2.5)), expression(std::string("s")));
    // Stops the test before the next line could dereference an empty optional.
    ASSERT_TRUE(to_conditional_expression(leaves));
    EXPECT_EQ(print_conditional_expression(*to_conditional_expression(leaves)), "((NULL-2.500000)||'s')");
}

TEST(ToConditionalExpression, KindsWithoutConditionCounterpartAreNotConvertible) {
    column_request_key key;
    key.column.column = "x";
    const expression sub(mvl::variant::recursive_wrapper<sub_select>(
        std::make_shared<sub_select>(key, "t", default_sub_time_interval())));
    // Each would otherwise stand as NULL and match every NULL literal of a HAVING condition.
    for (const expression& e :
         {eun<lookup>(eid("x")), eun<ip>(eid("x")), ebin<covariance>(eid("a"), eid("b")),
          ebin<correlation>(eid("a"), eid("b")), sub, eun<negation>(eun<ip>(eid("x"))),
          ebin<plus>(eint(1), eun<ip>(eid("x"))), ebin<plus>(eun<ip>(eid("x")), eint(1))}) {
        // The last three cases put the ip call below a negation and on either side of a plus, so
        // the empty result must climb from each operand position even when the other side
        // converts.
        EXPECT_FALSE(to_conditional_expression(e)) << to_string(e, true);
    }
}

// Gives t.x with a value-initialized table_identity, to be compared with a plain t.x: equality
// goes by the table and column text.
condition unbound_tx() {
    identifier id("t", "x");
    id.table_identity = {};
    return condition(id);
}

TEST(StructuralEquality, ContentsNotIdentity) {
    struct row {
        condition a, b;
        bool equal;
    };
    // Both sets exist but hold nothing, to stand against the null pointers of find{}.
    find empty_sets;
    empty_sets.entry_names = std::make_shared<std::set<std::string>>();
    empty_sets.values = std::make_shared<std::set<std::int64_t>>();
    // The two sets are separate objects with the same members, so equality cannot come from the
    // pointer shortcut.
    find one, other;
    one.values = std::make_shared<std::set<std::int64_t>>(std::set<std::int64_t>{1, 2});
    other.values = std::make_shared<std::set<std::int64_t>>(std::set<std::int64_t>{2, 1});
    // It has as many members as the set of one, so only the member lookup can tell {1, 2} from {1,
    // 3}.
    find three = other;
    three.values = std::make_shared<std::set<std::int64_t>>(std::set<std::int64_t>{1, 3});
    find recursive;
    recursive.request.recursive = true;
    // Double leaves use the built-in comparison, hence 0.0 equals -0.0 and NaN differs from
    // itself. The two moving_sum nodes hold 2 as a number and as text, and the parameter's type
    // counts.
    const std::vector<row> rows{
        {cint(1), condition(1.0), false},
        {condition(std::nan("")), condition(std::nan("")), false},
        {condition(0.0), condition(-0.0), true},
        {condition(regex("a", true)), condition(regex("a", false)), false},
        {condition(regex("a", true)), condition(regex("a", true)), true},
        {cid("t", "x"), cid("x"), false},
        {condition(identifier("t", "x")), unbound_tx(), true},
        {condition(find{}), condition(empty_sets), true},
        {condition(one), condition(other), true},
        {condition(one), condition(three), false},
        {condition(find{}), condition(recursive), false},
        {cbin<plus>(cid("a"), cint(1)), cbin<plus>(cid("a"), cint(1)), true},
        {cbin<plus>(cid("a"), cint(1)), cbin<minus>(cid("a"), cint(1)), false},
        {cbin<plus>(cid("a"), cint(1)), cbin<plus>(cint(1), cid("a")), false},
        {cun<cast>(cid("a"), cast{cast_type::epoch_s}), cun<cast>(cid("a"), cast{cast_type::epoch_ms}),
         false},
        {cun<aggregation_op>(cid("a"), aggregation_op{aggregation_type::moving_sum,
                                                      {aggregation_parameter(std::uint64_t{2})}}),
         cun<aggregation_op>(cid("a"), aggregation_op{aggregation_type::moving_sum,
                                                      {aggregation_parameter(std::string("2"))}}),
         false},
        {condition(mvl::timespec{1, 2}), condition(mvl::timespec{1, 3}), false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each pair is tried both ways round, as the set comparison looks up the members of one
        // side only.
        EXPECT_EQ(structurally_equal(rows[i].a, rows[i].b), rows[i].equal) << i;
        EXPECT_EQ(structurally_equal(rows[i].b, rows[i].a), rows[i].equal) << i;
    }
}

TEST(Substitution, ReplacesEveryOccurrenceOutermostFirst) {
    const condition x = cid("x"), y = cid("y");
    // x stands twice, so a walk that stopped at the first match would give ((y+x)>3).
    const condition sum = cbin<greater>(cbin<plus>(x, x), cint(3));
    EXPECT_EQ(print_conditional_expression(substitute_conditional_expression(sum, x, y)), "((y+y)>3)");

    // The replacement contains the target; searching it again would expand x without end.
    const condition x_plus_1 = cbin<plus>(x, cint(1));
    EXPECT_EQ(print_conditional_expression(
                  substitute_conditional_expression(cbin<greater>(x, cint(3)), x, x_plus_1)),
              "((x+1)>3)");

    // A reference with a table does not match the same column without one, so nothing changes.
    EXPECT_EQ(print_conditional_expression(substitute_conditional_expression(sum, cid("t", "x"), y)),
              "((x+x)>3)");
    // The match is at the root, so no operand is visited.
    const condition whole = substitute_conditional_expression(sum, sum, y);
    EXPECT_TRUE(structurally_equal(whole, y));

    // The replacement's nodes are shared, not rebuilt.
    const condition replaced = substitute_conditional_expression(cun<not_>(x), x, x_plus_1);
    // The not_ node is new, but its operand must be the very node that x_plus_1 holds, hence the
    // comparison of addresses.
    EXPECT_EQ(std::get<binary_condition_node<plus>>(std::get<unary_condition_node<not_>>(replaced)->operand)
                  .pointer(),
              std::get<binary_condition_node<plus>>(x_plus_1).pointer());

    // The NaN target matches nothing; an int64 target does not match a double.
    const condition with_nan = cbin<equal>(condition(std::nan("")), condition(1.0));
    // The NaN leaf has the target's type but is unequal to 1.0, so just the right side becomes y.
    EXPECT_EQ(print_conditional_expression(substitute_conditional_expression(with_nan, condition(1.0), y)),
              "(nan=y)");
    EXPECT_EQ(print_conditional_expression(substitute_conditional_expression(with_nan, cint(1), y)),
              "(nan=1.000000)");
}

TEST(Substitution, UnmatchedTargetGivesAnEqualCopyOfNewNodes) {
    const condition source = cbin<and_>(cun<not_>(cbin<in_>(cid("a"), condition(find{}))),
                                        cbin<match>(ctext("s"), condition(regex("r", true))));
    // node_like passes on operands and operator data only, so this entry must be missing from the
    // copy; structurally_equal does not look at it.
    std::get<binary_condition_node<and_>>(source)->dependencies.push_back(identifier("a"));
    // zz occurs nowhere in the source, so every node is rebuilt and no leaf changes.
    const condition copy = substitute_conditional_expression(source, cid("zz"), cint(0));
    EXPECT_TRUE(structurally_equal(copy, source));
    const auto& a = std::get<binary_condition_node<and_>>(source);
    const auto& b = std::get<binary_condition_node<and_>>(copy);
    EXPECT_NE(a.pointer(), b.pointer());
    EXPECT_TRUE(b->dependencies.empty());
    // Checked one level down too, since a new root over the old operands would pass the pointer
    // check above.
    EXPECT_NE(std::get<unary_condition_node<not_>>(a->left).pointer(),
              std::get<unary_condition_node<not_>>(b->left).pointer());
}

}  // namespace
