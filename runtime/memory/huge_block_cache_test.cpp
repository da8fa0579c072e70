#include "runtime/memory/huge_block_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/memory/huge_page_allocator.h"

namespace mvl {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

// The cache only keeps and frees pointers: small heap blocks stand for the large ones.
void* stand_in_block() {
    return std::malloc(16);
}

struct take_case {
    const char* name;
    std::size_t given;
    std::size_t asked;
    bool handed_back;
};

TEST(HugeBlockCache, HandsBackABlockOnlyForARequestOfAtLeastHalfItsSize) {
    const take_case cases[] = {
        {"the same size", 8 * mib, 8 * mib, true},
        {"rounded up to the same pages", 8 * mib, 7 * mib + 1, true},
        {"exactly half", 8 * mib, 4 * mib, true},
        {"below half after rounding", 8 * mib, 2 * mib, false},
        {"larger than the block", 8 * mib, 8 * mib + 1, false},
        {"an unrounded block counts its whole pages", 5 * mib, 6 * mib, true},
    };
    for (const take_case& c : cases) {
        SCOPED_TRACE(c.name);
        huge_block_cache::release();
        void* block = stand_in_block();
        huge_block_cache::give(block, c.given);
        EXPECT_EQ(huge_block_cache::cached_blocks(), 1u);
        void* taken = huge_block_cache::take(c.asked);
        EXPECT_EQ(taken, c.handed_back ? block : nullptr);
        EXPECT_EQ(huge_block_cache::cached_blocks(), c.handed_back ? 0u : 1u);
        if (taken != nullptr) std::free(taken);
        // A block handed back is no longer cached: it cannot be handed out twice.
        EXPECT_EQ(huge_block_cache::take(c.asked), nullptr);
    }
    huge_block_cache::release();
}

TEST(HugeBlockCache, TheSmallestBlockThatFitsIsHandedBack) {
    // A frame and a larger points array of one read are both cached; the next read's frame must
    // not take the array's block, or the array finds none.
    huge_block_cache::release();
    void* large = stand_in_block();
    void* small = stand_in_block();
    huge_block_cache::give(large, 200 * mib);
    huge_block_cache::give(small, 134 * mib);
    void* for_frame = huge_block_cache::take(134 * mib);
    void* for_points = huge_block_cache::take(200 * mib);
    EXPECT_EQ(for_frame, small);
    EXPECT_EQ(for_points, large);
    std::free(for_frame);
    std::free(for_points);
    huge_block_cache::release();
}

TEST(HugeBlockCache, KeepsAtMostItsSlotsAndItsBytes) {
    huge_block_cache::release();
    for (std::size_t i = 0; i < huge_block_cache::slot_count + 1; ++i)
        huge_block_cache::give(stand_in_block(), 8 * mib);
    EXPECT_EQ(huge_block_cache::cached_blocks(), huge_block_cache::slot_count);
    EXPECT_EQ(huge_block_cache::cached_bytes(), huge_block_cache::slot_count * 8 * mib);

    huge_block_cache::release();
    EXPECT_EQ(huge_block_cache::cached_blocks(), 0u);
    EXPECT_EQ(huge_block_cache::cached_bytes(), 0u);
    huge_block_cache::give(stand_in_block(), huge_block_cache::max_cached_bytes - 2 * mib);
    huge_block_cache::give(stand_in_block(), 4 * mib);  // would pass the byte bound: freed
    EXPECT_EQ(huge_block_cache::cached_blocks(), 1u);
    EXPECT_EQ(huge_block_cache::cached_bytes(), huge_block_cache::max_cached_bytes - 2 * mib);
    huge_block_cache::give(stand_in_block(), 2 * mib);  // fills the bound exactly
    EXPECT_EQ(huge_block_cache::cached_bytes(), huge_block_cache::max_cached_bytes);
    huge_block_cache::release();
}

// What release_unused() leaves: a block given back since the last call stays for the read that
// may take it again; one already cached then and not taken since is freed. Each step gives (g),
// takes (t) or calls release_unused() (u); blocks are named by size, in MiB.
struct unused_case {
    const char* name;
    const char* steps;
    std::vector<std::size_t> kept;  // the sizes cached at the end, in ascending order
};

TEST(HugeBlockCache, ReleaseUnusedFreesOnlyTheBlocksNoOneTookSinceTheLastCall) {
    const unused_case cases[] = {
        {"a block given since the last call stays", "g8 u", {8}},
        {"one more call frees it", "g8 u u", {}},
        {"taken and given back between the calls, it stays", "g8 u t8 g8 u", {8}},
        {"taken, given back and untaken for a whole round, it goes", "g8 u t8 g8 u u", {}},
        {"a repeated read keeps its blocks round after round",
         "g8 g16 u t8 t16 g8 g16 u t16 t8 g16 g8 u",
         {8, 16}},
        {"the block a read stopped using goes, the one it uses stays", "g8 g16 u t16 g16 u", {16}},
        {"a block given after the call waits one more round", "g8 u g16 u", {16}},
        {"nothing cached: a call frees nothing", "u u", {}},
    };
    for (const unused_case& c : cases) {
        SCOPED_TRACE(c.name);
        huge_block_cache::release();
        huge_block_cache::release_unused();  // a round of its own: earlier cases leave no trace
        std::istringstream steps(c.steps);
        for (std::string step; steps >> step;) {
            const std::size_t size = step.size() > 1 ? std::stoul(step.substr(1)) * mib : 0;
            if (step[0] == 'g') {
                huge_block_cache::give(stand_in_block(), size);
            } else if (step[0] == 't') {
                void* taken = huge_block_cache::take(size);
                ASSERT_NE(taken, nullptr) << step;
                std::free(taken);
            } else {
                huge_block_cache::release_unused();
            }
        }
        std::vector<std::size_t> kept;
        while (huge_block_cache::cached_blocks() != 0) {
            const std::size_t before = huge_block_cache::cached_bytes();
            // The smallest first: each take hands back the smallest block that fits.
            bool found = false;
            for (std::size_t size = 2 * mib; size <= 64 * mib && !found; size += 2 * mib)
                if (void* taken = huge_block_cache::take(size)) {
                    kept.push_back((before - huge_block_cache::cached_bytes()) / mib);
                    std::free(taken);
                    found = true;
                }
            ASSERT_TRUE(found);
        }
        EXPECT_EQ(kept, c.kept);
    }
    huge_block_cache::release();
}

TEST(HugeBlockCache, ReleaseFreesEveryBlockWhateverItsRound) {
    huge_block_cache::release();
    huge_block_cache::give(stand_in_block(), 8 * mib);
    huge_block_cache::release_unused();
    huge_block_cache::give(stand_in_block(), 16 * mib);
    EXPECT_EQ(huge_block_cache::cached_blocks(), 2u);
    huge_block_cache::release();
    EXPECT_EQ(huge_block_cache::cached_blocks(), 0u);
    EXPECT_EQ(huge_block_cache::cached_bytes(), 0u);
}

TEST(HugeBlockCache, TheNextLargeTableReusesTheFreedOne) {
    huge_block_cache::release();
    using table = std::vector<std::uint64_t, huge_page_allocator<std::uint64_t>>;
    const std::size_t count = 8 * mib / sizeof(std::uint64_t);
    const std::uint64_t* first_data = nullptr;
    {
        table first(count, 7);
        first_data = first.data();
    }
    EXPECT_EQ(huge_block_cache::cached_blocks(), 1u);
    table second(count - 1, 9);
    EXPECT_EQ(second.data(), first_data);
    EXPECT_EQ(huge_block_cache::cached_blocks(), 0u);
    for (std::uint64_t v : second) ASSERT_EQ(v, 9u);
    // Small tables stay on the ordinary heap and never enter the cache.
    { table small(16, 1); }
    EXPECT_EQ(huge_block_cache::cached_blocks(), 0u);
}

}  // namespace
}  // namespace mvl
