/*
 * Checks narrowing, qualifying and binding against two small tables that share one column, mostly
 * through case tables whose results are compared as s-expressions. Printed text shows neither
 * table identities nor node sharing nor dependency lists, so separate tests look at those
 * directly. One more test runs a very long chain on small stacks to show that the depth of a tree
 * does not use up the call stack.
 */
#include "query/planner/table_binding.h"

#include <gtest/gtest.h>

#include "query/planner/planner_testing.h"
#include "query/tree/node_handle_traits.h"
#include "query/tree/sexpr.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"

namespace {

using namespace mvl::query;
using namespace mvl::query::testing;

// The table each reference of a tree names, with its identity: "t1.x#t1".
void collect_bindings(const condition& c, const std::vector<table_info>& tables,
                      std::vector<std::string>& out) {
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, identifier>) {
                // Stays "?" when the identity belongs to none of the given tables, which tells a
                // reference with only a name from one that was really bound.
                std::string owner = "?";
                for (const auto& t : tables)
                    if (t.table_identity == v.table_identity) owner = t.name;
                out.push_back(v.table + "." + v.column + "#" + owner);
            } else if constexpr (is_node_handle_v<V>) {
                if constexpr (requires { v->left; }) {
                    // Left before right, so the entries come out in the order in which the
                    // condition reads.
                    collect_bindings(v->left, tables, out);
                    collect_bindings(v->right, tables, out);
                } else {
                    collect_bindings(v->operand, tables, out);
                }
            }
        },
        c);
}

class TableBinding : public ::testing::Test {
protected:
    // x only in t1, y only in t2, z in both.
    std::vector<table_info> tables = {make_table("t1", {{"x"}, {"z"}}), make_table("t2", {{"y"}, {"z"}})};
    // These refer to elements of the vector above, so they must be declared after it, and the
    // vector must not grow during a test.
    const table_info& t1 = tables[0];
    const table_info& t2 = tables[1];
};

TEST_F(TableBinding, QualifyingGivesEachTableItsPart) {
    struct qualify_case {
        const char* name;
        condition c;
        std::string expected;
    };
    // In the disjunction, t1 lacks y and keeps x > 1, while t2 lacks x and keeps y < 2; qualifying
    // joins the two with and_, although the source said or_. In the last case t9.q < 2 survives
    // for both tables: t1 gives the whole conjunction, t2 lacks x and gives just t9.q < 2, hence
    // the repeated term.
    const qualify_case cases[] = {
        {"x only in t1", cbin<greater>(cid("x"), cint(1)), "(greater t1.x 1)"},
        {"w in neither", cbin<greater>(cid("w"), cint(1)), "true"},
        {"z in both", cbin<greater>(cid("z"), cint(1)), "(and_ (greater t1.z 1) (greater t2.z 1))"},
        {"conjunction", cbin<and_>(cbin<greater>(cid("x"), cint(1)), cbin<less>(cid("y"), cint(2))),
         "(and_ (greater t1.x 1) (less t2.y 2))"},
        {"disjunction", cbin<or_>(cbin<greater>(cid("x"), cint(1)), cbin<less>(cid("y"), cint(2))),
         "(and_ (greater t1.x 1) (less t2.y 2))"},
        {"comparison across tables", cbin<equal>(cid("x"), cid("y")), "true"},
        {"unary", cun<not_>(cbin<greater>(cid("x"), cint(1))), "(not_ (greater t1.x 1))"},
        {"qualified elsewhere stays",
         cbin<and_>(cbin<greater>(cid("x"), cint(1)), cbin<less>(cid("t9", "q"), cint(2))),
         "(and_ (and_ (greater t1.x 1) (less t9.q 2)) (less t9.q 2))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_condition_sexpr(qualify_condition(tables, c.c)), c.expected) << c.name;
}

TEST_F(TableBinding, QualifiedReferencesCarryTheTableIdentityAndNewNodesTheirLists) {
    // z is in both tables, so this gives an and_ root with one new comparison for each table.
    const condition q = qualify_condition(tables, cbin<greater>(cid("z"), cint(1)));
    std::vector<std::string> bindings;
    collect_bindings(q, tables, bindings);
    EXPECT_EQ(bindings, (std::vector<std::string>{"t1.z#t1", "t2.z#t2"}));
    const auto& root = std::get<binary_condition_node<and_>>(q);
    // One entry from each side, t1's first because the accumulated side is appended before the new
    // one.
    ASSERT_EQ(root->dependencies.size(), 2u);
    EXPECT_EQ(root->dependencies.front(), identifier("t1", "z"));
    // References compare by name, so the identity needs a check of its own.
    EXPECT_EQ(root->dependencies.back().table_identity, t2.table_identity);
    const auto& left = std::get<binary_condition_node<greater>>(root->left);
    // The literal operand adds nothing to the list.
    ASSERT_EQ(left->dependencies.size(), 1u);
    EXPECT_EQ(left->dependencies.front(), identifier("t1", "z"));
}

TEST_F(TableBinding, QualifiedOrTablelessConditionsComeBackAsTheyAre) {
    // t9 is not among the tables. A non-empty table name is enough to count as qualified, so the
    // condition is returned before any table is consulted.
    const condition written = cbin<greater>(cid("t9", "x"), cint(1));
    const condition a = qualify_condition(tables, written);
    // Equal node pointers prove that the root was shared; an equal tree built anew would print the
    // same but fail here.
    EXPECT_EQ(std::get<binary_condition_node<greater>>(a).pointer(),
              std::get<binary_condition_node<greater>>(written).pointer());
    const condition unqualified = cbin<greater>(cid("x"), cint(1));
    // Without tables there is nothing to bind to, and the reference stays unqualified instead of
    // the condition becoming true.
    const condition b = qualify_condition({}, unqualified);
    EXPECT_EQ(std::get<binary_condition_node<greater>>(b).pointer(),
              std::get<binary_condition_node<greater>>(unqualified).pointer());
    EXPECT_TRUE(is_fully_qualified(written));
    EXPECT_FALSE(is_fully_qualified(cbin<and_>(written, unqualified)));
    // No references at all, so none is unqualified.
    EXPECT_TRUE(is_fully_qualified(cint(4)));
}

TEST_F(TableBinding, NarrowingKeepsWhatOneTableEvaluates) {
    EXPECT_FALSE(narrow_condition_to_table(cbin<greater>(cid("y"), cint(1)), t1, t1.columns).has_value());
    // t1 has no y, yet the term stays: the qualifier t2 exempts the reference from the column
    // lookup.
    const auto kept = narrow_condition_to_table(cbin<greater>(cid("t2", "y"), cint(1)), t1, t1.columns);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(to_condition_sexpr(*kept), "(greater t2.y 1)");
}

TEST_F(TableBinding, ATablesPartLeavesOtherTablesColumnsOut) {
    struct part_case {
        const char* name;
        condition c;
        std::optional<std::string> expected;  // nullopt: nothing concerns t1
    };
    // A connective that loses one side keeps the other, but a negation has just one operand, so
    // losing it empties the whole result. A comparison of literals reads no column and therefore
    // belongs to the part of any table.
    const part_case cases[] = {
        {"qualified own", cbin<greater>(cid("t1", "x"), cint(15)), "(greater t1.x 15)"},
        {"qualified with t2", cbin<greater>(cid("t2", "y"), cint(15)), std::nullopt},
        {"qualified with t2, a column t1 has too", cbin<greater>(cid("t2", "z"), cint(15)), std::nullopt},
        {"unqualified, t1 has it", cbin<greater>(cid("z"), cint(1)), "(greater t1.z 1)"},
        {"unqualified, t1 lacks it", cbin<greater>(cid("y"), cint(1)), std::nullopt},
        {"conjunction keeps t1's side",
         cbin<and_>(cbin<greater>(cid("t2", "z"), cint(1)), cbin<less>(cid("t1", "x"), cint(2))),
         "(less t1.x 2)"},
        {"disjunction keeps t1's side",
         cbin<or_>(cbin<greater>(cid("t1", "x"), cint(1)), cbin<less>(cid("t2", "y"), cint(2))),
         "(greater t1.x 1)"},
        {"negation of t2's part", cun<not_>(cbin<greater>(cid("t2", "z"), cint(1))), std::nullopt},
        {"comparison across tables", cbin<equal>(cid("t1", "x"), cid("t2", "y")), std::nullopt},
        {"literals only", cbin<equal>(cint(1), cint(1)), "(equal 1 1)"},
    };
    for (const auto& c : cases) {
        const auto part = table_part_of_condition(c.c, t1);
        // Has to be an ASSERT: the expected text is dereferenced below whenever a part exists.
        ASSERT_EQ(part.has_value(), c.expected.has_value()) << c.name;
        if (part) {
            EXPECT_EQ(to_condition_sexpr(*part), *c.expected) << c.name;
        }
    }
    // Narrowing, by contrast, keeps what another table's qualifier names.
    EXPECT_TRUE(narrow_condition_to_table(cbin<greater>(cid("t2", "z"), cint(15)), t1, t1.columns));
}

// A table's part of a 100,000-term chain on worker stacks: the walk keeps its own stack.
TEST_F(TableBinding, ATablesPartOfALongChainOnAWorkerStack) {
    // The only term for t1 sits at the very bottom of a tree that leans left. Each of the 100,000
    // and_ nodes above loses its right side, so the result has to be handed up through all of
    // them.
    condition chain = cbin<greater>(cid("t1", "x"), cint(0));
    for (int i = 0; i < 100'000; ++i)
        chain = cbin<and_>(std::move(chain), cbin<less>(cid("t2", "y"), cint(i)));
    // The chain is built once outside; only the narrowing and the checks run on the limited stack.
    for (const std::size_t bytes : worker_stack_sizes)
        run_on_stack(bytes, [&] {
            const auto part = table_part_of_condition(chain, t1);
            ASSERT_TRUE(part.has_value());
            EXPECT_EQ(to_condition_sexpr(*part), "(greater t1.x 0)");
        });
}

TEST_F(TableBinding, BindingToOneTable) {
    struct bind_case {
        const char* name;
        condition c;
        std::optional<std::string> expected;  // nullopt: unchanged
    };
    // In the nested case the comparison on y becomes true and the and_ around it stays, as binding
    // does not simplify. The lone reference has no node above it that could find it foreign, so it
    // gets t1 although t1 has no such column. A condition that is already qualified with t1 yields
    // an empty result, not a copy.
    const bind_case cases[] = {
        {"other table", cbin<equal>(cid("t2", "x"), cint(1)), "true"},
        {"missing column", cbin<equal>(cid("y"), cint(1)), "true"},
        {"own column", cbin<equal>(cid("x"), cint(1)), "(equal t1.x 1)"},
        {"qualified own", cbin<equal>(cid("t1", "x"), cint(1)), std::nullopt},
        {"lone reference", cid("nowhere"), "t1.nowhere"},
        {"literals only", cbin<plus>(cint(1), cint(2)), std::nullopt},
        {"nested", cbin<and_>(cbin<equal>(cid("x"), cint(1)), cbin<less>(cid("y"), cint(2))),
         "(and_ (equal t1.x 1) true)"},
        {"unary over a foreign column", cun<not_>(cid("y")), "true"},
    };
    for (const auto& c : cases) {
        // No finds are passed, as none of these conditions has a FIND leaf.
        const auto bound = bind_condition_to_table(c.c, t1, t1.columns, {});
        ASSERT_EQ(bound.has_value(), c.expected.has_value()) << c.name;
        if (bound) {
            EXPECT_EQ(to_condition_sexpr(*bound), *c.expected) << c.name;
        }
    }
}

TEST_F(TableBinding, FindLeavesTakeTheTablesResolvedFind) {
    find written;
    written.request.conditions.push_back(find_request::prefix{"p"});
    // Has the same request terms as the written find and differs in its attached entry names,
    // which must not affect the match.
    find resolved = written;
    resolved.entry_names = std::make_shared<std::set<std::string>>(std::set<std::string>{"p1"});
    find other;
    other.request.conditions.push_back(find_request::prefix{"q"});

    // The non-matching find comes first, so taking the first element without comparing would fail.
    const auto bound = bind_condition_to_table(condition(written), t1, t1.columns, {other, resolved});
    ASSERT_TRUE(bound.has_value());
    // The pointers are equal, so the leaf now shares the resolved find's set of names.
    EXPECT_EQ(std::get<find>(*bound).entry_names, resolved.entry_names);
    // With no match the leaf is unchanged, which binding reports as an empty result.
    EXPECT_FALSE(bind_condition_to_table(condition(written), t1, t1.columns, {other}).has_value());
}

}  // namespace
