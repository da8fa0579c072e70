/*
 * Builds syntax trees that are very deep or share nodes, then drops them to check how the node
 * destructors release operands. The deep cases build and destroy their trees inside a thread with
 * a small stack, so a release that recursed per node would crash the test rather than fail an
 * expectation. The sharing cases keep a second handle to a sub-tree, destroy the tree around it
 * and walk what remains.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

#include "query/tree/condition.h"
#include "query/tree/expression.h"

namespace {

using namespace mvl::query;
using v0::conditional_expression;

// Runs body on a thread with a stack of the given size; a body that recurses once per node of a
// long chain overflows it.
void on_small_stack(std::size_t stack_bytes, const std::function<void()>& body) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    // The thread borrows the caller's body by address; this holds because the join below waits for
    // it to finish.
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// "x+x+...+x" folds into a left-deep chain, as the grammar builds it.
expression left_deep_sum(std::size_t terms) {
    expression e = identifier("x");
    // Starts at 1 because the bare x is the first term: three terms give (x+x)+x, two plus nodes.
    for (std::size_t i = 1; i < terms; ++i) e = build_binary_expression<plus>(std::move(e), identifier("x"));
    return e;
}

// 256 KiB over 200,000 levels leaves about 1.3 bytes of stack per level, less than any call frame.
constexpr std::size_t long_chain = 200'000;
constexpr std::size_t small_stack = 256 * 1024;

TEST(NodeRelease, LongChainsAreFreedOnASmallStack) {
    on_small_stack(small_stack, [] {
        expression sum = left_deep_sum(long_chain);
        // Overwriting the only handle frees the whole chain here, still on the small stack.
        sum = null_value{};
        // Right-deep, through unary nodes in between.
        expression mixed = identifier("y");
        for (std::size_t i = 0; i < long_chain; ++i) {
            expression negated = unary_node<negation>(make_expression_node(mixed, negation{}));
            mixed = build_binary_expression<times>(std::int64_t{2}, std::move(negated));
        }
        EXPECT_EQ(mixed.index(), expression_index::times);
    });
    on_small_stack(small_stack, [] {
        conditional_expression c = true;
        for (std::size_t i = 0; i < long_chain; ++i) {
            c = make_binary_condition<and_>(std::move(c), identifier("z"));
            // Even passes add a not_ above the and_; the last pass, 199,999, is odd, so the root
            // stays and_.
            if (i % 2 == 0)
                c = unary_condition_node<not_>(make_condition_node(conditional_expression(c), not_{}));
        }
        EXPECT_EQ(c.index(), condition_index::and_);
    });
}

// A sub-tree shared with another tree outlives the release of the first one, whole.
TEST(NodeRelease, SharedSubTreesStayWhole) {
    expression inner = left_deep_sum(1'000);
    expression kept = inner;
    { expression outer = build_binary_expression<minus>(std::move(inner), left_deep_sum(1'000)); }
    // Counts the leftmost leaf, so 999 plus nodes make 1,000.
    std::size_t depth = 1;
    const expression* at = &kept;
    while (at->index() == expression_index::plus) {
        const auto& node = std::get<binary_node<plus>>(*at);
        EXPECT_EQ(std::get<identifier>(node->right).column, "x");
        at = &node->left;
        ++depth;
    }
    EXPECT_EQ(depth, 1'000u);
    EXPECT_EQ(std::get<identifier>(*at).column, "x");

    conditional_expression shared = make_binary_condition<or_>(identifier("a"), identifier("b"));
    conditional_expression copy = shared;
    { conditional_expression outer = make_binary_condition<and_>(std::move(shared), false); }
    const auto& node = std::get<binary_condition_node<or_>>(copy);
    // One owner left means the destroyed outer tree gave up its handle without freeing the node.
    EXPECT_EQ(node.pointer().use_count(), 1);
    EXPECT_EQ(std::get<identifier>(node->left).column, "a");
    EXPECT_EQ(std::get<identifier>(node->right).column, "b");
}

}  // namespace
