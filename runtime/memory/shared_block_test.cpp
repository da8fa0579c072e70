/*
 * Checks how a block is carved, when vectors fall back to the heap and how long the block lives,
 * by filling vectors with values computed from the index and comparing them after copies, moves
 * and growth. Tests that need a real block skip themselves under AddressSanitizer, where make()
 * answers null.
 */
#include "runtime/memory/shared_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "runtime/memory/huge_block_cache.h"
#include "runtime/platform/sanitizer_build.h"

namespace mvl {
namespace {

using carved_vector = std::vector<std::int64_t, block_allocator<std::int64_t>>;

// Differs for every index, so a shifted or overwritten run shows: pattern(0) is -12345, pattern(1)
// is 2654423416.
std::int64_t pattern(std::size_t i) {
    return static_cast<std::int64_t>(i * 2654435761u) - 12345;
}

carved_vector filled(const shared_block_ref& block, std::size_t n) {
    carved_vector v{block_allocator<std::int64_t>(block)};
    // One reservation means one carve of n * 8 bytes; growing step by step would use up the block
    // with abandoned runs.
    v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) v.push_back(pattern(i));
    return v;
}

void expect_pattern(const carved_vector& v, std::size_t n) {
    ASSERT_EQ(v.size(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(v[i], pattern(i)) << i;
}

// A macro, since GTEST_SKIP returns from the function it stands in: inside a helper the test would
// carry on.
#define SKIP_WITHOUT_BLOCKS() \
    if (MVL_ADDRESS_SANITIZER) GTEST_SKIP() << "no shared blocks under AddressSanitizer"

TEST(SharedBlock, NoBlockForNoBytes) {
    EXPECT_EQ(shared_block::make(0), nullptr);
    // Without a block the allocator is the heap's.
    carved_vector v = filled(shared_block_ref(), 100);
    expect_pattern(v, 100);
}

TEST(SharedBlock, CarvesAlignedRunsUntilFullOrSealed) {
    SKIP_WITHOUT_BLOCKS();
    const shared_block_ref block(shared_block::make(100));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->capacity(), 100u);
    EXPECT_FALSE(block->on_large_block());
    auto* first = static_cast<std::uint8_t*>(block->carve(3, 1));
    auto* second = static_cast<std::uint8_t*>(block->carve(16, 8));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second) % 8, 0u);
    EXPECT_GE(second, first + 3);
    EXPECT_TRUE(block->holds(first));
    EXPECT_TRUE(block->holds(second + 15));
    // An empty request leaves the carving position alone, so the counts below still hold.
    EXPECT_EQ(block->carve(0, 8), nullptr);
    // 8 + 16 taken of the first 24 after the padding; 100 - 24 are left.
    EXPECT_EQ(block->carve(100 - 24 + 1, 1), nullptr);
    // A request for exactly the remaining 76 bytes succeeds, and the next single byte finds none.
    EXPECT_NE(block->carve(100 - 24, 1), nullptr);
    EXPECT_EQ(block->carve(1, 1), nullptr);
    int outside = 0;
    EXPECT_FALSE(block->holds(&outside));

    const shared_block_ref sealed(shared_block::make(64));
    sealed->seal();
    EXPECT_EQ(sealed->carve(8, 8), nullptr);
}

TEST(SharedBlock, VectorsTakeTheBlockThenTheHeapAndKeepTheirValues) {
    SKIP_WITHOUT_BLOCKS();
    const std::size_t n = 50;
    // Room for exactly three runs: 3 * 50 * 8 = 1200 bytes.
    shared_block_ref block(shared_block::make(3 * n * sizeof(std::int64_t)));
    carved_vector a = filled(block, n);
    carved_vector b = filled(block, n);
    carved_vector c = filled(block, n);
    carved_vector d = filled(block, n);  // no room left: from the heap
    EXPECT_TRUE(block->holds(a.data()));
    EXPECT_TRUE(block->holds(b.data()));
    EXPECT_TRUE(block->holds(c.data()));
    EXPECT_FALSE(block->holds(d.data()));
    // Runs of 400 bytes need no padding between them, so b starts where a ends.
    EXPECT_EQ(b.data(), a.data() + n);
    // A copy is the heap's and does not keep the block; a move takes the carved storage along.
    const carved_vector copy(a);
    EXPECT_FALSE(block->holds(copy.data()));
    carved_vector moved(std::move(b));
    EXPECT_TRUE(block->holds(moved.data()));
    carved_vector assigned;
    assigned = std::move(c);
    EXPECT_TRUE(block->holds(assigned.data()));
    // Growing past a carved run moves the values to the heap.
    a.push_back(7);
    EXPECT_FALSE(block->holds(a.data()));
    a.pop_back();
    // Drops only the test's own reference: the allocators inside the vectors still count the
    // block, so the carved values must remain readable.
    block = shared_block_ref();
    for (const carved_vector* v :
         std::initializer_list<const carved_vector*>{&a, &copy, &moved, &assigned, &d})
        expect_pattern(*v, n);
}

TEST(SharedBlock, ALargeBlockGoesBackToTheCacheWithItsLastVector) {
    SKIP_WITHOUT_BLOCKS();
    huge_block_cache::release();
    // 65536 elements, 512 KiB: with the header added, the total passes large_from. The two halves
    // below fill the block completely.
    const std::size_t n = shared_block::large_from / sizeof(std::int64_t);
    carved_vector kept;
    const std::uint8_t* storage = nullptr;
    {
        const shared_block_ref block(shared_block::make(n * sizeof(std::int64_t)));
        ASSERT_TRUE(block->on_large_block());
        carved_vector first = filled(block, n / 2);
        // Move assignment brings the allocator along with the storage, and so a reference that
        // outlives this scope.
        kept = filled(block, n / 2);
        storage = reinterpret_cast<const std::uint8_t*>(first.data());
    }
    // The first vector and the reference went; the kept vector still holds the block.
    EXPECT_EQ(huge_block_cache::cached_blocks(), 0u);
    expect_pattern(kept, n / 2);
    // The empty vector's allocator replaces the one holding the last reference, which destroys the
    // block.
    kept = carved_vector();
    EXPECT_EQ(huge_block_cache::cached_blocks(), 1u);
    // The next block of that size is carved from the same pages.
    const shared_block_ref again(shared_block::make(n * sizeof(std::int64_t)));
    // Only the address is compared; the old storage is not read through this pointer.
    EXPECT_EQ(again->carve(8, 8), storage);
    huge_block_cache::release();
}

}  // namespace
}  // namespace mvl
