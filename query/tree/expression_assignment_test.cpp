// Assignment of expression values when building the new content fails: the target keeps its
// old value. Allocation failure is injected through the global allocation functions.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "query/tree/expression.h"
#include "tests/support/failing_allocations.h"

namespace {

using namespace mvl::query;

TEST(ExpressionAssignment, AFailedCopyLeavesTheTargetUnchanged) {
    expression target = identifier("a_table_name_longer_than_sso", "a_column_name_longer_than_sso");
    const expression source = std::string(64, 'x');
    mvl::test_support::allocations_left = 0;
    EXPECT_THROW(target = source, std::bad_alloc);
    mvl::test_support::allocations_left = -1;
    ASSERT_EQ(target.index(), expression_index::identifier);
    EXPECT_EQ(std::get<identifier>(target).table, "a_table_name_longer_than_sso");
    EXPECT_EQ(std::get<identifier>(target).column, "a_column_name_longer_than_sso");

    target = source;  // succeeds once memory is there again
    EXPECT_EQ(std::get<std::string>(target), std::string(64, 'x'));
}

TEST(ExpressionAssignment, SameAlternativeReusesTheTargetText) {
    expression target = std::string(100, 'a');
    const char* buffer = std::get<std::string>(target).data();
    const expression source = std::string(80, 'b');
    mvl::test_support::allocations_left = 0;  // reuse needs no memory
    target = source;
    mvl::test_support::allocations_left = -1;
    EXPECT_EQ(std::get<std::string>(target).data(), buffer);
    EXPECT_EQ(std::get<std::string>(target), std::string(80, 'b'));
}

TEST(ExpressionAssignment, HandlesAndNumbersNeedNoMemory) {
    expression node = build_binary_expression<plus>(identifier("a"), identifier("b"));
    expression target = std::string(50, 'z');
    mvl::test_support::allocations_left = 0;
    target = node;  // one more owner, no allocation
    target = std::int64_t{7};
    target = node;
    mvl::test_support::allocations_left = -1;
    EXPECT_EQ(std::get<binary_node<plus>>(target).pointer().use_count(), 2);
}

}  // namespace
