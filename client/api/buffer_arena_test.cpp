// The arena that hands out reply and result memory, against the growth rule the client relies on.
#include "runtime/memory/buffer_arena.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

TEST(BufferArena, LargeRequestGetsItsOwnBlockAndTheNextSizeDoubles) {
    mvl::buffer_arena arena(1 * MiB);
    const auto* p = arena.allocate(3 * MiB);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(arena.block_count(), 1u);
    EXPECT_EQ(arena.reserved_bytes(), 3 * MiB);
    EXPECT_EQ(arena.next_block_size(), 2 * MiB);
}

TEST(BufferArena, BlockSizeStopsAtFourMebibytes) {
    mvl::buffer_arena arena(1 * MiB);
    const std::uint64_t expected_next[] = {2 * MiB, 4 * MiB, 4 * MiB, 4 * MiB};
    for (const auto next : expected_next) {
        arena.allocate(arena.next_block_size());  // fills exactly one fresh block
        EXPECT_EQ(arena.next_block_size(), next);
    }
}

TEST(BufferArena, SmallRequestsShareABlockContiguously) {
    mvl::buffer_arena arena(64);
    const auto* a = arena.allocate(10);
    const auto* b = arena.allocate(20);
    EXPECT_EQ(b, a + 10);
    EXPECT_EQ(arena.block_count(), 1u);
    arena.allocate(40);  // 34 bytes left: a new block
    EXPECT_EQ(arena.block_count(), 2u);
}

}  // namespace
