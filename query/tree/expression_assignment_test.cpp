// Assignment of expression values when building the new content fails: the target keeps its
// old value. Allocation failure is injected through the global allocation functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "query/tree/expression.h"

namespace {
thread_local bool fail_allocations = false;
}

void* operator new(std::size_t size) {
    if (fail_allocations) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The no-throw form too, so that everything these deletes free came from malloc (the standard
// library's temporary buffers are taken with it).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return fail_allocations ? nullptr : std::malloc(size ? size : 1);
}
// Not inlined: inlined into a delete expression, the free() would look to GCC like the release of
// a block from operator new by the wrong function (-Wmismatched-new-delete).
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace mvl::query;

TEST(ExpressionAssignment, AFailedCopyLeavesTheTargetUnchanged) {
    expression target = identifier("a_table_name_longer_than_sso", "a_column_name_longer_than_sso");
    const expression source = std::string(64, 'x');
    fail_allocations = true;
    EXPECT_THROW(target = source, std::bad_alloc);
    fail_allocations = false;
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
    fail_allocations = true;  // reuse needs no memory
    target = source;
    fail_allocations = false;
    EXPECT_EQ(std::get<std::string>(target).data(), buffer);
    EXPECT_EQ(std::get<std::string>(target), std::string(80, 'b'));
}

TEST(ExpressionAssignment, HandlesAndNumbersNeedNoMemory) {
    expression node = build_binary_expression<plus>(identifier("a"), identifier("b"));
    expression target = std::string(50, 'z');
    fail_allocations = true;
    target = node;  // one more owner, no allocation
    target = std::int64_t{7};
    target = node;
    fail_allocations = false;
    EXPECT_EQ(std::get<binary_node<plus>>(target).pointer().use_count(), 2);
}

}  // namespace
