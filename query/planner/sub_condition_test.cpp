/*
 * Checks how sub-condition trees are projected onto a table and how restrictions are stored per
 * column. Projection results are compared in two ways: text() spells out a tree's shape, and
 * node_of() tells whether a node was shared or built anew. The last two tests turn to ownership,
 * showing what is released when a duplicate is refused and what a copied node shares with its
 * source.
 */
#include "query/planner/sub_condition.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "query/planner/sub_condition_testing.h"
#include "query/tree/tree_testing.h"

namespace {

using namespace mvl::query;
using namespace mvl::query::testing;

using sub = sub_conditional_expression;

sub leaf(const std::string& table, const std::string& column) {
    return identifier(table, column);
}
// Gives the address of the tree's root node, so equal results mean the same node is shared. A bare
// column is held by value and has no node, hence nullptr; comparing two leaves this way would
// prove nothing.
const void* node_of(const sub& s) {
    return std::visit(
        [](const auto& v) -> const void* {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, identifier>)
                return nullptr;
            else
                return v.pointer().get();
        },
        s);
}

// Writes a node as its variant index followed by its operands, so an and_ of t.a and t.b reads "(1
// t.a t.b)". A column without a table keeps the dot and reads ".a".
std::string text(const sub& s) {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, identifier>) {
                return v.table + "." + v.column;
            } else if constexpr (requires { v->left; }) {
                // Having a left member is what tells a binary node from a unary one. The handle is
                // wrapped in the variant again just to read its index.
                return fmt::format("({} {} {})", sub(v).index(), text(v->left), text(v->right));
            } else {
                return fmt::format("({} {})", sub(v).index(), text(v->operand));
            }
        },
        s);
}

const from_table t{{}, "t"}, u{{}, "u"}, w{{}, "w"};

// Pins the positions of the variant's alternatives. The strings expected from text() contain these
// numbers, so moving an alternative changes them as well.
TEST(SubCondition, AlternativesFollowTheirOwnOrder) {
    EXPECT_EQ(bin<and_>(leaf("t", "a"), leaf("t", "b")).index(), 1u);
    EXPECT_EQ(negate(leaf("t", "a")).index(), 11u);
    EXPECT_EQ(bin<concat>(leaf("t", "a"), leaf("t", "b")).index(), 24u);
    EXPECT_EQ(
        sub(unary_sub_node<cast>(make_sub_condition_node(leaf("t", "a"), cast{cast_type::epoch_ms}))).index(),
        9u);
}

TEST(SubCondition, ProjectionKeepsWhatTheTableCanEvaluate) {
    struct projection_case {
        const char* name;
        sub tree;
        const from_table& onto;
        std::string expected;
        bool foreign;
    };
    const sub tu_and = bin<and_>(leaf("t", "a"), leaf("u", "b"));
    const sub tu_or = bin<or_>(leaf("t", "a"), leaf("u", "b"));
    // A foreign result still carries a condition: the not_ over u.b comes back as the bare
    // operand, without its not_, so the flag has to be read before the condition is used. An and_
    // or or_ with one foreign side shrinks to its other side, whereas equal stays whole and is not
    // foreign even to w, which neither operand names.
    const projection_case cases[] = {
        {"own leaf", leaf("t", "a"), t, "t.a", false},
        {"other leaf", leaf("u", "b"), t, "u.b", true},
        {"unqualified leaf", sub(identifier("a")), t, ".a", true},
        {"and onto t", tu_and, t, "t.a", false},
        {"and onto u", tu_and, u, "u.b", false},
        {"or onto t", tu_or, t, "t.a", false},
        {"or onto u", tu_or, u, "u.b", false},
        {"both leaves of t", bin<and_>(leaf("t", "a"), leaf("t", "b")), t, "(1 t.a t.b)", false},
        {"not over u", negate(leaf("u", "b")), t, "u.b", true},
        {"not over u dropped", bin<and_>(leaf("t", "a"), negate(leaf("u", "b"))), t, "t.a", false},
        {"not over t rebuilt", negate(leaf("t", "a")), t, "(11 t.a)", false},
        {"equal kept whole", bin<equal>(leaf("t", "a"), leaf("u", "b")), w, "(3 t.a u.b)", false},
    };
    for (const auto& c : cases) {
        const auto p = project_sub_condition(c.tree, c.onto);
        EXPECT_EQ(text(p.condition), c.expected) << c.name;
        EXPECT_EQ(p.foreign, c.foreign) << c.name;
    }
}

TEST(SubCondition, ProjectionSharesWhatItKeepsWholeAndRebuildsConnectives) {
    const sub tu = bin<and_>(leaf("t", "a"), leaf("u", "b"));
    // Both sides are foreign to w, and the and_ comes back as the very node that went in.
    const auto third = project_sub_condition(tu, w);
    EXPECT_TRUE(third.foreign);
    EXPECT_EQ(node_of(third.condition), node_of(tu));

    const sub tt = bin<and_>(leaf("t", "a"), leaf("t", "b"));
    EXPECT_NE(node_of(project_sub_condition(tt, t).condition), node_of(tt));

    const sub eq = bin<equal>(leaf("t", "a"), leaf("u", "b"));
    EXPECT_EQ(node_of(project_sub_condition(eq, t).condition), node_of(eq));
}

TEST(ColumnRestrictions, OneEntryPerColumnInColumnOrder) {
    column_restrictions r;
    // The number serves as a tag that shows later which restriction an entry holds.
    auto restriction = [](std::int64_t v) {
        return std::make_shared<binary_conditional_expression_operation<equal>>(cid("x"), cint(v), equal{});
    };
    EXPECT_TRUE(store_column_restriction(r, identifier("t", "b"), restriction(1)).second);
    EXPECT_TRUE(store_column_restriction(r, identifier("t", "a"), restriction(2)).second);
    EXPECT_TRUE(store_column_restriction(r, identifier("s", "z"), restriction(3)).second);

    auto again = restriction(4);
    // The weak pointer observes the restriction without keeping it alive. It can expire only
    // because the shared pointer is moved into the call below; a copy would leave this local as an
    // owner.
    const std::weak_ptr<binary_conditional_expression_operation<equal>> watch = again;
    const auto [at, inserted] = store_column_restriction(r, identifier("t", "a"), std::move(again));
    EXPECT_FALSE(inserted);
    EXPECT_EQ(at->first, identifier("t", "a"));
    EXPECT_TRUE(watch.expired());  // released: nothing else held it

    ASSERT_EQ(r.size(), 3u);
    // Sorted by table and then by column, the reverse of the order of insertion above.
    const std::vector<std::string> order = {"s.z", "t.a", "t.b"};
    std::size_t k = 0;
    for (const auto& [column, condition] : r) {
        EXPECT_EQ(column.table + "." + column.column, order[k++]);
        EXPECT_EQ(condition.index(), condition_index::equal);
    }
    // Still 2, the value stored first for t.a: the refused restriction with 4 did not replace it.
    EXPECT_EQ(
        std::get<std::int64_t>(std::get<binary_condition_node<equal>>(r.at(identifier("t", "a")))->right), 2);
}

TEST(ColumnRestrictions, CopiedConditionNodeOwnsItsListAndSharesOperands) {
    auto inner = cbin<greater>(cid("t", "a"), cint(1));
    auto source = std::make_shared<binary_conditional_expression_operation<and_>>(inner, cint(1), and_{});
    source->dependencies.push_back(identifier("t", "a"));
    // Copying duplicates the dependency vector, so the push below reaches the copy alone, but the
    // operands are handles and go on pointing at the same inner node.
    binary_conditional_expression_operation<and_> copy(*source);
    copy.dependencies.push_back(identifier("t", "b"));
    EXPECT_EQ(source->dependencies.size(), 1u);
    EXPECT_EQ(std::get<binary_condition_node<greater>>(copy.left).pointer(),
              std::get<binary_condition_node<greater>>(source->left).pointer());
}

}  // namespace
