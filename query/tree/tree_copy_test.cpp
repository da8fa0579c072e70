/*
 * Checks deep copies from two sides: the copy must equal its source, and no operation node may
 * belong to both. Two helpers list node addresses by walking a tree, and a third compares the
 * lists. The tests then write into the copy to show that the source does not change, and look at
 * the parts a plain shape comparison could miss, such as attached sets, regex flags, table
 * identities and sub-selects.
 */
#include "query/tree/tree_copy.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "query/tree/tree_substitution.h"
#include "query/tree/tree_testing.h"

namespace {

using namespace mvl::query;
using namespace mvl::query::testing;
using mvl::aggregation_type;

// Addresses of every operation node of a condition, one per occurrence.
void condition_nodes(const condition& c, std::vector<const void*>& out) {
    // Recursion is fine for the small trees built here. A node shared by two parents is listed
    // twice, since addresses already seen are not skipped.
    std::visit(
        [&](const auto& v) {
            // Only node handles offer pointer(); plain leaves add nothing to the list.
            if constexpr (requires { v.pointer(); }) {
                out.push_back(v.pointer().get());
                if constexpr (requires { v->operand; }) {
                    condition_nodes(v->operand, out);
                } else {
                    condition_nodes(v->left, out);
                    condition_nodes(v->right, out);
                }
            }
        },
        c);
}

// Works like condition_nodes but also tests for a left operand, because a sub-select has a handle
// without operands: its address is listed and the walk stops there.
void expression_nodes(const expression& e, std::vector<const void*>& out) {
    std::visit(
        [&](const auto& v) {
            if constexpr (requires { v.pointer(); }) {
                out.push_back(v.pointer().get());
                if constexpr (requires { v->operand; }) {
                    expression_nodes(v->operand, out);
                } else if constexpr (requires { v->left; }) {
                    expression_nodes(v->left, out);
                    expression_nodes(v->right, out);
                }
            }
        },
        e);
}

// Meaningful only while both trees are alive, since a freed node's address can be used again. An
// empty list is disjoint from everything, so the tests compare the list sizes first.
bool disjoint(const std::vector<const void*>& a, const std::vector<const void*>& b) {
    const std::set<const void*> sa(a.begin(), a.end());
    for (const void* p : b)
        if (sa.count(p) != 0) return false;
    return true;
}

TEST(DeepCopy, ConditionIsEqualAndSharesNoNode) {
    find f;
    f.request.conditions.push_back(find_request::tag{{std::string("t")}});
    f.entry_names = std::make_shared<std::set<std::string>>(std::set<std::string>{"e"});
    // Used for both sides of the comparison below, so the source holds one plus node that is
    // reached by two paths.
    const condition shared = cbin<plus>(cid("t", "x"), cint(1));
    const condition source = cbin<and_>(
        cbin<greater>(shared, shared),
        cbin<or_>(
            cun<not_>(cbin<match>(cid("s"), condition(regex("a.", false)))),
            cbin<in_>(cun<cast>(condition(mvl::timespec{1, 2}), cast{cast_type::epoch_us}), condition(f))));
    // Gives the source something to lose: without it, the check for empty dependencies in the copy
    // would prove nothing. The structural comparison still has to succeed, although the two lists
    // differ.
    std::get<binary_condition_node<and_>>(source)->dependencies.push_back(identifier("x"));

    const condition copy = deep_copy_condition(source);
    EXPECT_TRUE(structurally_equal(copy, source));
    std::vector<const void*> a, b;
    condition_nodes(source, a);
    condition_nodes(copy, b);
    // Nine entries each: and, greater, plus twice, or, not, match, in and cast. The source has
    // eight distinct addresses among them, the copy nine.
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(disjoint(a, b));
    // The node reached twice in the source is copied twice.
    EXPECT_EQ(std::set<const void*>(b.begin(), b.end()).size(), b.size());

    const auto& top = std::get<binary_condition_node<and_>>(copy);
    EXPECT_TRUE(top->dependencies.empty());
    // Writing to the copy's top node must leave the source with its single dependency.
    top->dependencies.push_back(identifier("y"));
    EXPECT_EQ(std::get<binary_condition_node<and_>>(source)->dependencies.size(), 1u);

    const auto& in =
        std::get<binary_condition_node<in_>>(std::get<binary_condition_node<or_>>(top->right)->right);
    // The leaf in the source was itself copied from f, so f's pointer stands for the set that
    // source and copy both use.
    EXPECT_EQ(std::get<find>(in->right).entry_names.get(), f.entry_names.get());
    EXPECT_EQ(std::get<unary_condition_node<cast>>(in->left)->op.type, cast_type::epoch_us);
    const auto& m = std::get<binary_condition_node<match>>(
        std::get<unary_condition_node<not_>>(std::get<binary_condition_node<or_>>(top->right)->left)
            ->operand);
    // The text has only an upper-case A, so the pattern is found only if the copy kept the
    // case-insensitive flag.
    EXPECT_TRUE(boost::regex_search("xAb", std::get<regex>(m->right).compiled));
}

TEST(DeepCopy, LeavesCopyAsTheSameAlternative) {
    for (const condition& c : {condition(), cint(-3), condition(2.5), condition(true),
                               condition(mvl::timespec{4, 5}), ctext("s"), cid("t", "c")}) {
        const condition copy = deep_copy_condition(c);
        EXPECT_EQ(copy.index(), c.index());
        EXPECT_TRUE(structurally_equal(copy, c));
    }
    const identifier bound("t", "c");
    const auto copied = std::get<identifier>(deep_copy_expression(expression(bound)));
    // Compared separately because identifier equality ignores the identity, so a lost one would go
    // unnoticed.
    EXPECT_EQ(copied.table_identity, bound.table_identity);
    EXPECT_EQ(deep_copy_expression(expression()).index(), expression_index::null_value);
}

TEST(DeepCopy, ExpressionKeepsOperatorValuesAndOwnsItsNodes) {
    // One parameter of each alternative, and more than the single inline slot holds.
    aggregation_parameters params{aggregation_parameter(std::uint64_t{10}),
                                  aggregation_parameter(mvl::time::duration{0, 1, 0, 0, 0}),
                                  aggregation_parameter(std::string("w"))};
    column_request_key key;
    key.column = {{}, "t", "x"};
    const expression sub(mvl::variant::recursive_wrapper<sub_select>(
        std::make_shared<sub_select>(key, "t", default_sub_time_interval())));
    const expression source = ebin<covariance>(
        eagg(aggregation_type::moving_average, eun<lookup>(eid("a")), params),
        ebin<concat>(eun<cast>(eun<ip>(eun<negation>(eid("b"))), cast{cast_type::epoch_ns}), sub));
    const expression copy = deep_copy_expression(source);

    std::vector<const void*> a, b;
    expression_nodes(source, a);
    expression_nodes(copy, b);
    // Covariance, aggregation, lookup, concat, cast, ip, negation and the sub-select, which counts
    // as a node here although nothing below it is walked.
    ASSERT_EQ(a.size(), 8u);
    ASSERT_EQ(b.size(), 8u);
    EXPECT_TRUE(disjoint(a, b));

    const auto& cov = std::get<binary_node<covariance>>(copy);
    const auto& agg = std::get<unary_node<aggregation_op>>(cov->left);
    EXPECT_EQ(agg->op.kind, aggregation_type::moving_average);
    EXPECT_TRUE(agg->op.parameters == params);
    EXPECT_EQ(std::get<unary_node<lookup>>(agg->operand)->op.column_type,
              mvl::kernel::column_type::uninitialized);
    const auto& cat = std::get<binary_node<concat>>(cov->right);
    EXPECT_EQ(std::get<unary_node<cast>>(cat->left)->op.type, cast_type::epoch_ns);
    auto& copied_sub = std::get<mvl::variant::recursive_wrapper<sub_select>>(cat->right);
    // The sub-select is reached through a handle too; had only the handle been copied, this write
    // would change the source's table as well.
    copied_sub->table = "changed";
    EXPECT_EQ(std::get<mvl::variant::recursive_wrapper<sub_select>>(sub)->table, "t");
    EXPECT_EQ(copied_sub->item, key);
}

}  // namespace
