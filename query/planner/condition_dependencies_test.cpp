/*
 * Tests the annotation of condition trees and their split into column restrictions and a residual.
 * Conditions are put together with small builder helpers, annotated where the case needs it, then
 * split, and the lists, residual leaves and stored restrictions are compared as text. The refusal
 * cases also check the thrown status and the single debug line logged before it.
 */
#include "query/planner/condition_dependencies.h"

#include <gtest/gtest.h>

#include "client/api.h"
#include "query/planner/planner_testing.h"
#include "query/tree/tree_testing.h"
#include "tests/support/log_capture.h"

namespace {

using namespace mvl::query;
using namespace mvl::query::testing;

// An unqualified column has an empty table text and therefore prints with a leading dot, such as
// ".x".
std::vector<std::string> texts(const dependency_list& list) {
    std::vector<std::string> out;
    for (const auto& id : list) out.push_back(id.table + "." + id.column);
    return out;
}

// std::get throws when the residual is not a plain column, so a wrong shape fails the calling
// test.
std::string leaf_text(const sub_conditional_expression& s) {
    const auto& id = std::get<identifier>(s);
    return id.table + "." + id.column;
}

// The empty table text of x sorts before "t" and "u", which puts ".x" at the head of the root's
// list.
TEST(ConditionDependencies, AnnotationFillsEveryNodeOnceAndSorted) {
    // (u.b > 1 AND t.a = 2) OR NOT (t.a < x): t.a twice, an unqualified x first in order.
    auto left = cbin<and_>(cbin<greater>(cid("u", "b"), cint(1)), cbin<equal>(cid("t", "a"), cint(2)));
    auto right = cun<not_>(cbin<less>(cid("t", "a"), cid("x")));
    condition c = cbin<or_>(left, right);

    EXPECT_TRUE(condition_dependencies(c).empty());  // never annotated
    const auto root = annotate_dependencies(c);
    EXPECT_EQ(texts(root), (std::vector<std::string>{".x", "t.a", "u.b"}));
    // Only `c` was annotated, yet the lists show through `left` and `right`: the tree refers to
    // the same nodes as these handles.
    EXPECT_EQ(texts(condition_dependencies(left)), (std::vector<std::string>{"t.a", "u.b"}));
    EXPECT_EQ(texts(condition_dependencies(right)), (std::vector<std::string>{".x", "t.a"}));

    EXPECT_EQ(texts(annotate_dependencies(c)), texts(root));  // a second pass changes nothing
    EXPECT_EQ(texts(std::get<binary_condition_node<or_>>(c)->dependencies), texts(root));

    // A constant reads no column and a bare column reads itself; neither has a node in which a
    // list could be stored.
    condition lone = cint(3);
    EXPECT_TRUE(annotate_dependencies(lone).empty());
    condition column = cid("t", "a");
    EXPECT_EQ(texts(annotate_dependencies(column)), (std::vector<std::string>{"t.a"}));
}

// The two t.a entries differ only in table identity and count as equal. The unbound one stands
// first in source, so it is the one that must remain, which the last check confirms through its
// identity.
TEST(ConditionDependencies, AppendMergesAndKeepsTheFirstOfEqualEntries) {
    dependency_list target = {identifier("t", "b")};
    identifier bound("t", "a");
    bound.table_identity.fill(7);
    dependency_list source = {identifier("t", "a"), bound, identifier("s", "z")};
    append_dependencies(target, std::move(source));
    EXPECT_EQ(texts(target), (std::vector<std::string>{"s.z", "t.a", "t.b"}));
    EXPECT_EQ(std::next(target.begin())->table_identity, identifier("t", "a").table_identity);
}

// Three references give two columns: t.a and the bound t.a are one, while the unqualified a stays
// separate because its table text differs. No annotation is done beforehand, as the walk does not
// read the lists.
TEST(ConditionDependencies, ReferencedColumnsHoldEachColumnOnceAsWritten) {
    identifier bound("t", "a");
    bound.table_identity.fill(9);  // bound elsewhere: still the column t.a
    condition c = cbin<and_>(cbin<equal>(cid("t", "a"), cid("a")), cbin<less>(condition(bound), cint(1)));
    const auto set = referenced_columns(c);
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(set.contains(identifier("a")));
    EXPECT_TRUE(set.contains(identifier("t", "a")));
}

TEST(ConditionSplit, SingleColumnSubTreesBecomeRestrictions) {
    condition c = cbin<and_>(cbin<equal>(cid("t", "b"), cint(1)), cbin<equal>(cid("t", "a"), cint(2)));
    annotate_dependencies(c);
    column_restrictions r;
    const auto residual = split_condition(c, r);
    ASSERT_EQ(residual.index(), 1u);  // and_
    const auto& node = std::get<binary_sub_node<and_>>(residual);
    // The residual keeps the written order, t.b then t.a, while the restrictions below are listed
    // with t.a first.
    EXPECT_EQ(leaf_text(node->left), "t.b");
    EXPECT_EQ(leaf_text(node->right), "t.a");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r.begin()->first, identifier("t", "a"));
    EXPECT_EQ(std::next(r.begin())->first, identifier("t", "b"));
    // A copy of the node, with its list.
    const auto& stored = std::get<binary_condition_node<equal>>(r.begin()->second);
    // Different addresses show that the stored restriction is a node of its own and not the one in
    // the tree.
    EXPECT_NE(
        stored.pointer(),
        std::get<binary_condition_node<equal>>(std::get<binary_condition_node<and_>>(c)->right).pointer());
    EXPECT_EQ(texts(stored->dependencies), (std::vector<std::string>{"t.a"}));

    // One column only: the whole condition, a leaf residual.
    condition one = cbin<or_>(cbin<less>(cid("t", "a"), cint(0)), cbin<greater>(cid("t", "a"), cint(9)));
    annotate_dependencies(one);
    column_restrictions single;
    EXPECT_EQ(leaf_text(split_condition(one, single)), "t.a");
    ASSERT_EQ(single.size(), 1u);
    // The stored restriction is the whole OR, not one of its comparisons, because the root already
    // reads a single column.
    EXPECT_EQ(single.begin()->second.index(), condition_index::or_);
}

TEST(ConditionSplit, RefusalsThrowTheStatusAfterOneDebugLine) {
    struct refusal_case {
        const char* name;
        condition c;
        bool annotate;
        mvl_error_t status;
        std::string line;
    };
    const refusal_case cases[] = {
        {"two columns compared", cbin<equal>(cid("t", "a"), cid("t", "b")), true, MVL_E_NOT_IMPLEMENTED,
         "1 reached leaf b: not implemented"},
        {"a constant beside two columns",
         cbin<and_>(cint(1),
                    cbin<and_>(cbin<equal>(cid("t", "a"), cint(1)), cbin<less>(cid("t", "b"), cint(1)))),
         true, MVL_E_INTERNAL_LOCAL, "1 cannot split expression reached leaf with type "},
        {"lone TRUE", condition(true), true, MVL_E_INTERNAL_LOCAL,
         "1 cannot split expression reached leaf with type "},
        {"lone column", cid("t", "a"), true, MVL_E_NOT_IMPLEMENTED, "1 reached leaf a: not implemented"},
        {"binary not annotated", cbin<equal>(cid("t", "a"), cint(1)), false, MVL_E_INTERNAL_LOCAL,
         "1 binary expression with no dependencies"},
        {"unary not annotated", cun<not_>(cid("t", "a")), false, MVL_E_INTERNAL_LOCAL,
         "1 unary expression with no dependencies"},
        {"one column in two separate places",
         cbin<or_>(cbin<and_>(cbin<greater>(cid("t", "a"), cint(1)), cbin<equal>(cid("t", "b"), cint(2))),
                   cbin<and_>(cbin<less>(cid("t", "a"), cint(0)), cbin<equal>(cid("t", "c"), cint(3)))),
         true, MVL_E_NOT_IMPLEMENTED, "1 column t.a is restricted in two separate places: not implemented"},
    };
    for (const auto& c : cases) {
        condition tree = c.c;
        if (c.annotate) annotate_dependencies(tree);
        // Capturing starts after the annotation, so the count of one line covers the split alone.
        mvl::testing::log_capture log;
        // A new container for each case, since a restriction left from an earlier one would make
        // the same column look restricted twice.
        column_restrictions r;
        try {
            split_condition(tree, r);
            ADD_FAILURE() << c.name << ": no status thrown";
        } catch (mvl_error_t status) {
            EXPECT_EQ(status, c.status) << c.name;
        }
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        // Only the beginning is compared, because the type name at the end of some lines depends
        // on the compiler.
        EXPECT_EQ(lines[0].substr(0, c.line.size()), c.line) << c.name;
    }
}

// Compares the complete line, type name included, by asking typeid for the same name at run time
// instead of spelling it out.
TEST(ConditionSplit, LeafTypeOfTheRefusedLiteralIsNamed) {
    condition lone(true);
    mvl::testing::log_capture log;
    column_restrictions r;
    EXPECT_THROW(split_condition(lone, r), mvl_error_t);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              std::string("1 cannot split expression reached leaf with type ") + typeid(bool).name());
}

}  // namespace
