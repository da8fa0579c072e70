/*
 * Checks the value behaviour of expression and condition trees: which alternative a built value
 * holds, what copies share and what they own, and how identifiers, regexes and find leaves
 * compare. Most tests build a small tree, copy or wrap it, then look at addresses, owner counts or
 * contents to tell a shared node from a separate one. The identifier hash is checked against a
 * formula written out here over a local string hash, so a change in the hash itself shows up as a
 * failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "query/tree/condition.h"
#include "query/tree/expression.h"
#include "runtime/names/entry_id.h"

namespace {

using namespace mvl::query;
using v0::conditional_expression;

// 32-bit FNV-1a: each byte is xored in, then the product wraps modulo 2^32. The loop variable is
// unsigned so that bytes from 0x80 up do not sign-extend into the high bits. An empty string
// returns the starting value.
std::uint32_t fnv1a(const std::string& s) {
    std::uint32_t h = 0x811c9dc5u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

TEST(ExpressionTree, DefaultIsNullAndCopiesShareNodes) {
    EXPECT_EQ(expression().index(), expression_index::null_value);
    EXPECT_EQ(conditional_expression().index(), condition_index::null_value);

    expression sum = build_binary_expression<plus>(identifier("a"), identifier("b"));
    ASSERT_EQ(sum.index(), expression_index::plus);
    // Bound by reference on purpose: a copied pointer would be an owner itself, and the count
    // would start at 2.
    const auto& node = std::get<binary_node<plus>>(sum).pointer();
    EXPECT_EQ(node.use_count(), 1);
    {
        expression copy = sum;
        // The same address means that copying the tree copied the handle and not the node behind
        // it.
        EXPECT_EQ(std::get<binary_node<plus>>(copy).pointer().get(), node.get());
        EXPECT_EQ(node.use_count(), 2);
    }
    // The copy died at the closing brace and gave up its share.
    EXPECT_EQ(node.use_count(), 1);
    EXPECT_EQ(std::get<identifier>(std::get<binary_node<plus>>(sum)->left).column, "a");
}

TEST(ExpressionTree, AggregationParametersStayInsideTheNodeUpToOne) {
    aggregation_op none{mvl::aggregation_type::sum, {}};
    aggregation_op one{mvl::aggregation_type::moving_average, {aggregation_parameter(std::uint64_t{10})}};
    EXPECT_TRUE(none.parameters.empty());
    // The one inline slot: a pointer into the value itself.
    const auto* begin = reinterpret_cast<const char*>(one.parameters.data());
    const auto* self = reinterpret_cast<const char*>(&one);
    // Storage on the heap would lie outside the bytes of the object, so this range check tells the
    // two apart.
    EXPECT_TRUE(begin >= self && begin < self + sizeof one);

    // Three parameters exceed the one inline slot, so the list has to grow; order, alternative and
    // value must survive that. The alternatives are 0 for an unsigned integer, 1 for a duration
    // and 2 for a string.
    aggregation_op three{mvl::aggregation_type::macd, {}};
    three.parameters.emplace_back(std::uint64_t{12});
    three.parameters.emplace_back(mvl::time::duration{0, 0, 1, 0, 0});
    three.parameters.emplace_back(std::string("close"));
    ASSERT_EQ(three.parameters.size(), 3u);
    EXPECT_EQ(three.parameters[0].index(), 0u);
    EXPECT_EQ(std::get<1>(three.parameters[1]).days, 1);
    EXPECT_EQ(std::get<2>(three.parameters[2]), "close");
    EXPECT_EQ(lookup{}.column_type, mvl::kernel::column_type::uninitialized);
}

TEST(ExpressionTree, IdentifierEqualityIgnoresIdentityAndHashFollowsTheFormula) {
    identifier x("x");
    EXPECT_EQ(x.table_identity, mvl::chord::entry_id{});
    EXPECT_TRUE(x.table.empty());

    identifier tx("t", "x");
    EXPECT_EQ(tx.table_identity, mvl::chord::make_id("t", 2));
    identifier rebound = tx;
    // Flipping all bits of one byte guarantees a different identity, while the qualifier and
    // column texts stay equal.
    rebound.table_identity[0] ^= 0xff;
    EXPECT_EQ(tx, rebound);
    EXPECT_FALSE(x == tx);

    // Unqualified: only the column counts, whatever the identity holds.
    identifier bound_x = x;
    // Every byte of the identity is overwritten, so a hash that read it would not give the same
    // result for both identifiers below.
    bound_x.table_identity.fill(0x5a);
    EXPECT_EQ(hash_identifier(x), fnv1a("x") + 0x9e3779b9u);
    EXPECT_EQ(hash_identifier(bound_x), fnv1a("x") + 0x9e3779b9u);

    // Literal values keep the test from passing if the helper and the real hash drifted together:
    // 0xfd0c5087 + 0x9e3779b9 is 0x19b43ca40, which wraps to 0x9b43ca40 in 32 bits.
    EXPECT_EQ(hash_identifier(x), 0x9b43ca40u);
    EXPECT_EQ(fnv1a("x"), 0xfd0c5087u);

    // Qualified: the qualifier's text is mixed in, never the identity, so a reference bound to
    // another identity (as the planner binds) still hashes like the written one it equals.
    const std::uint32_t a = fnv1a("t");
    // The qualifier's hash is the seed and the column's hash is mixed into it, so the two are not
    // interchangeable. The left shift and the sums wrap in 32 bits, which is why the type is
    // fixed.
    const std::uint32_t expected = a ^ (fnv1a("x") + 0x9e3779b9u + (a << 6) + (a >> 2));
    EXPECT_EQ(hash_identifier(tx), expected);
    EXPECT_EQ(hash_identifier(rebound), expected);
    EXPECT_NE(hash_identifier(identifier("u", "x")), expected);
}

// Alternative 1 is a time point in both variants, although the end has a third alternative for
// durations. Alternative 0 would be a column that still needs resolving. The end is 1106685 days
// of 86400 seconds after the epoch.
TEST(ExpressionTree, SubQueryDefaultIntervalHoldsTimePoints) {
    auto range = default_sub_time_interval();
    ASSERT_EQ(range.begin.index(), 1u);
    ASSERT_EQ(range.end.index(), 1u);
    EXPECT_EQ(std::get<1>(range.begin), (mvl::timespec{0, 0}));
    EXPECT_EQ(std::get<1>(range.end), (mvl::timespec{95617584000, 0}));
}

TEST(ConditionTree, LeavesAndNodesKeepTheirAlternatives) {
    // A boolean and an integer must stay apart: true may not turn into the integer 1, nor the
    // integer 1 into true.
    EXPECT_EQ(conditional_expression(true).index(), condition_index::boolean);
    EXPECT_EQ(conditional_expression(std::int64_t{1}).index(), condition_index::int64);

    conditional_expression x = identifier("x");
    conditional_expression negated = unary_condition_node<not_>(make_condition_node(x, not_{}));
    ASSERT_EQ(negated.index(), condition_index::not_);
    EXPECT_EQ(std::get<identifier>(std::get<unary_condition_node<not_>>(negated)->operand).column, "x");

    conditional_expression eq = make_binary_condition<equal>(identifier("x"), std::int64_t{1});
    conditional_expression negated_eq = unary_condition_node<not_>(make_condition_node(eq, not_{}));
    // NOT over x = 1 stays a node of its own above the equality; building the tree does not
    // rewrite it to x <> 1.
    EXPECT_EQ(std::get<unary_condition_node<not_>>(negated_eq)->operand.index(), condition_index::equal);

    conditional_expression both = make_binary_condition<and_>(identifier("a"), identifier("b"));
    conditional_expression copy = both;
    // The handles share one node, so a change made through one tree is visible in the other. Code
    // that annotates nodes in place therefore needs a deep copy first.
    std::get<binary_condition_node<and_>>(both)->dependencies.push_back(identifier("a"));
    EXPECT_EQ(std::get<binary_condition_node<and_>>(copy)->dependencies.size(), 1u);
}

TEST(ConditionTree, RegexCompilesAndComparesByFlagAndPattern) {
    regex empty(std::string(), true);
    EXPECT_TRUE(empty.compiled.empty());  // nothing compiled: an empty expression matches nothing
    regex copy = empty;
    EXPECT_EQ(copy, empty);

    regex insensitive("^ab+$", false);
    // The second constructor argument is true for case-sensitive matching, so the lower-case
    // pattern accepts upper-case text only when it is false.
    EXPECT_TRUE(boost::regex_match("ABBB", insensitive.compiled));
    regex sensitive("^ab+$", true);
    EXPECT_FALSE(boost::regex_match("ABBB", sensitive.compiled));
    // Both hold the same pattern text, so only the flag can make them unequal.
    EXPECT_FALSE(insensitive == sensitive);

    EXPECT_THROW((void)regex("(", true), boost::regex_error);  // the failure reaches the grammar
}

TEST(ConditionTree, FindLeafCopiesShareTheAttachedSets) {
    find leaf;
    leaf.request.conditions.push_back(find_request::prefix{"a"});
    leaf.entry_names = std::make_shared<std::set<std::string>>(std::set<std::string>{"e1"});
    // An empty set rather than a null pointer, so that the address comparison below does not
    // succeed merely by comparing null with null.
    leaf.values = std::make_shared<std::set<std::int64_t>>();
    conditional_expression c = leaf;
    conditional_expression copy = c;
    const auto& f1 = std::get<find>(c);
    const auto& f2 = std::get<find>(copy);
    EXPECT_EQ(f1.entry_names.get(), f2.entry_names.get());
    EXPECT_EQ(f1.values.get(), f2.values.get());
    // The search conditions are held by value: each copy has its own list with equal contents,
    // unlike the two sets behind shared pointers.
    EXPECT_NE(&f1.request.conditions, &f2.request.conditions);
    EXPECT_EQ(f2.request.conditions, leaf.request.conditions);
}

}  // namespace
