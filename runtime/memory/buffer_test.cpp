#include "runtime/memory/buffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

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

TEST(Buffer, SharedBufferHoldsBytes) {
    const char text[] = "payload";
    auto shared = make_shared_buffer(text, sizeof text);
    ASSERT_EQ(shared->size(), sizeof text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(shared->data())), "payload");
    EXPECT_EQ(make_shared_buffer(64)->size(), 64u);
}

}  // namespace
}  // namespace mvl
