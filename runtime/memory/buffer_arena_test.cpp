/*
 * Checks the arena through its public counters and the bytes it hands out. A table of request
 * sequences pins down block sizes, and further tests cover moves, reset() and empty copies. Each
 * case starts from a default arena, so expected sizes count up from 1024.
 */
#include "runtime/memory/buffer_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace mvl {
namespace {

struct growth_case {
    const char* name;
    std::vector<std::uint64_t> requests;
    std::size_t blocks;
    std::uint64_t reserved;
    std::uint64_t next;
};

TEST(BufferArena, BlocksDoubleUpToFourMebibytes) {
    // With {1000, 25}, 24 bytes remain in the first block, so a 2048-byte one is added. In the cap
    // case, twelve doublings take 1024 to 4 MiB, and the thirteenth block shows that the size
    // stays there.
    const growth_case cases[] = {
        {"nothing yet", {}, 0, 0, 1024},
        {"first block", {1}, 1, 1024, 2048},
        {"fills the first block exactly", {1000, 24}, 1, 1024, 2048},
        {"one byte past the first block", {1000, 25}, 2, 1024 + 2048, 4096},
        {"a request larger than the next size gets its own size", {5000}, 1, 5000, 2048},
        {"doubling continues after a large request", {5000, 5000}, 2, 5000 + 5000, 4096},
        {"the cap",
         {4u << 20, 4u << 20, 4u << 20, 4u << 20, 4u << 20, 4u << 20, 4u << 20, 4u << 20, 4u << 20, 4u << 20,
          4u << 20, 4u << 20, 4u << 20},
         13,
         13ull * (4u << 20),
         4u << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        buffer_arena arena;
        for (std::uint64_t n : c.requests) ASSERT_NE(arena.allocate(n), nullptr);
        EXPECT_EQ(arena.block_count(), c.blocks);
        EXPECT_EQ(arena.reserved_bytes(), c.reserved);
        EXPECT_EQ(arena.next_block_size(), c.next);
    }
}

TEST(BufferArena, RunsDoNotOverlapAndSurviveMoves) {
    buffer_arena arena;
    std::vector<std::pair<std::uint8_t*, std::string>> runs;
    // Lengths cycle through 1 to 37, 5634 bytes in all, so the runs spread over three blocks
    // (1024, 2048 and 4096).
    for (int i = 0; i < 300; ++i) {
        const std::string text(static_cast<std::size_t>(i % 37 + 1), static_cast<char>('a' + i % 26));
        runs.emplace_back(arena.copy(text.data(), text.size()), text);
    }
    buffer_arena moved(std::move(arena));
    buffer_arena assigned;
    // Gives the target a block of its own, which the assignment has to replace.
    assigned.allocate(10);
    assigned = std::move(moved);
    for (const auto& [at, text] : runs) {
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(at), text.size()), text);
    }
    EXPECT_EQ(arena.block_count(), 0u);
    EXPECT_EQ(moved.block_count(), 0u);
}

TEST(BufferArena, ResetReleasesBlocksAndRestartsTheSizes) {
    buffer_arena arena;
    // Each request exceeds the next size (1024, then 2048) and gets its own 3000-byte block,
    // leaving the next size at 4096 before the reset.
    arena.allocate(3000);
    arena.allocate(3000);
    ASSERT_GT(arena.next_block_size(), 1024u);
    arena.reset();
    EXPECT_EQ(arena.block_count(), 0u);
    EXPECT_EQ(arena.reserved_bytes(), 0u);
    EXPECT_EQ(arena.next_block_size(), 1024u);
    arena.allocate(1);
    EXPECT_EQ(arena.reserved_bytes(), 1024u);
}

TEST(BufferArena, CopyOfNothingAllocatesNothing) {
    buffer_arena arena;
    EXPECT_EQ(arena.copy("x", 0), nullptr);
    EXPECT_EQ(arena.block_count(), 0u);
}

}  // namespace
}  // namespace mvl
