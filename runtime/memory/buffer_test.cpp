#include "runtime/memory/buffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "runtime/memory/huge_block_cache.h"

namespace mvl {
namespace {

std::vector<std::uint8_t> contents(const buffer& b) {
    return {b.begin(), b.end()};
}

void fill(buffer& b) {
    std::iota(b.begin(), b.end(), std::uint8_t{1});
}

TEST(Buffer, StorageFollowsSize) {
    struct resize_case {
        std::size_t first;
        std::size_t second;
        bool heap_after;
    };
    const resize_case cases[] = {
        {0, 48, false},    // fits inline
        {0, 49, true},     // one past inline: a heap block
        {10, 48, false},   // inline growth stays inline
        {10, 100, true},   // inline to heap keeps the bytes
        {100, 10, true},   // shrinking keeps the heap block
        {100, 300, true},  // heap growth reallocates
        {100, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " -> " + std::to_string(c.second));
        buffer b;
        EXPECT_EQ(b.data(), nullptr);
        b.resize(c.first);
        fill(b);
        const auto before = contents(b);
        b.resize(c.second);
        EXPECT_EQ(b.size(), c.second);
        EXPECT_EQ(b.uses_heap(), c.heap_after);
        const std::size_t kept = std::min(c.first, c.second);
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + kept, b.begin()));
    }
}

TEST(Buffer, EmptyHeapBufferReturnsToInline) {
    buffer b(100);
    b.resize(0);
    EXPECT_TRUE(b.uses_heap());
    b.resize(20);
    EXPECT_FALSE(b.uses_heap());
    b.resize(0);
    b.resize(60);
    EXPECT_TRUE(b.uses_heap());
}

TEST(Buffer, MovesAndCopiesKeepBytes) {
    for (std::size_t size : {std::size_t{5}, std::size_t{200}}) {
        SCOPED_TRACE(size);
        buffer a(size);
        fill(a);
        const auto expected = contents(a);
        buffer copy(a);
        EXPECT_NE(copy.data(), a.data());
        EXPECT_EQ(contents(copy), expected);
        buffer moved(std::move(a));
        EXPECT_EQ(contents(moved), expected);
        EXPECT_TRUE(a.empty());
        buffer assigned;
        assigned = std::move(moved);
        EXPECT_EQ(contents(assigned), expected);
        if (size <= buffer::inline_capacity) {
            EXPECT_FALSE(assigned.uses_heap());
        }
        buffer other(7);
        other.swap(assigned);
        EXPECT_EQ(contents(other), expected);
        EXPECT_EQ(assigned.size(), 7u);
    }
}

TEST(Buffer, LargeBlocksKeepBytesAndGoBackToTheCache) {
    huge_block_cache::release();
    constexpr std::size_t large = buffer::large_block_bytes + 100;
    const auto pattern = [](std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 3); };
    const std::uint8_t* block = nullptr;
    {
        // Grown from a heap block, as a received frame is once its header is read.
        buffer b(1500);
        for (std::size_t i = 0; i < b.size(); ++i) b.data()[i] = pattern(i);
        b.resize(large);
        block = b.data();
        for (std::size_t i = 1500; i < b.size(); ++i) b.data()[i] = pattern(i);
        // Shrinking and growing again within the block keeps it and its bytes.
        b.resize(10);
        b.resize(large);
        EXPECT_EQ(b.data(), block);
        buffer moved(std::move(b));
        EXPECT_EQ(moved.data(), block);
        const buffer copy(moved);
        ASSERT_EQ(copy.size(), large);
        for (std::size_t i = 0; i < copy.size(); ++i) ASSERT_EQ(copy.data()[i], pattern(i)) << i;
        // Growing past the block moves the bytes to a larger one.
        moved.resize(2 * large);
        for (std::size_t i = 0; i < large; ++i) ASSERT_EQ(moved.data()[i], pattern(i)) << i;
        block = moved.data();
    }
    // The three blocks (the first, the copy's, the grown one) were given back; the next buffer
    // of the grown size is received into the grown one's pages.
    EXPECT_EQ(huge_block_cache::cached_blocks(), 3u);
    buffer next(2 * large);
    EXPECT_EQ(next.data(), block);
    next.resize(40);  // shrinking keeps the block
    EXPECT_EQ(next.data(), block);
    huge_block_cache::release();
}

TEST(Buffer, SharedBufferHoldsBytes) {
    const char text[] = "payload";
    auto shared = make_shared_buffer(text, sizeof text);
    ASSERT_EQ(shared->size(), sizeof text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(shared->data())), "payload");
    EXPECT_EQ(make_shared_buffer(64)->size(), 64u);
}

}  // namespace
}  // namespace mvl
