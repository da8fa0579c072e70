#include "tests/cluster/frame_buffers.h"

#include <gtest/gtest.h>

namespace frame_buffers_test {

using mvl::testing::frame_buffers;

constexpr std::size_t mib = std::size_t{1} << 20;

TEST(FrameBuffers, ALargeVectorComesBackWithItsBytesAndTheSmallOnesAreNotKept) {
    frame_buffers pool;
    const std::uint8_t* first = nullptr;
    {
        auto b = pool.take(mib);
        ASSERT_EQ(b->size(), mib);
        (*b)[mib - 1] = 0x5A;
        first = b->data();
        EXPECT_EQ(pool.kept_bytes(), 0u);
    }
    EXPECT_EQ(pool.kept_bytes(), mib);
    // A frame of the same size or smaller reuses the pages as they were: nothing zero-filled.
    auto again = pool.take(mib - 1);
    EXPECT_EQ(again->data(), first);
    EXPECT_EQ(again->size(), mib - 1);
    EXPECT_EQ(again->data()[mib - 1], 0x5A);
    EXPECT_EQ(pool.kept_bytes(), 0u);
    again.reset();

    pool.take(frame_buffers::smallest - 1).reset();
    EXPECT_EQ(pool.kept_bytes(), mib);
}

TEST(FrameBuffers, TheBestFitIsTakenAndNothingIsKeptBeyondTheLimit) {
    frame_buffers pool(5 * mib);
    const std::uint8_t* one = nullptr;
    const std::uint8_t* four = nullptr;
    {
        auto c = pool.take(2 * mib);  // released last, beyond the limit once the others are back
        auto a = pool.take(mib);
        auto b = pool.take(4 * mib);
        one = a->data();
        four = b->data();
    }
    EXPECT_EQ(pool.kept_bytes(), 5 * mib);
    struct fit {
        std::size_t size;
        const std::uint8_t* expected;
    };
    for (const fit& f : {fit{mib, one}, fit{3 * mib, four}, fit{mib / 2, one}}) {
        auto got = pool.take(f.size);
        EXPECT_EQ(got->data(), f.expected) << f.size;
        EXPECT_EQ(got->size(), f.size);
    }
    // Larger than any kept vector: a fresh one, and the kept ones stay.
    auto big = pool.take(8 * mib);
    EXPECT_EQ(big->size(), 8 * mib);
    EXPECT_EQ(pool.kept_bytes(), 5 * mib);
}

TEST(FrameBuffers, AVectorReleasedAfterItsPoolIsGoneIsFreed) {
    // A test may hold the log's entries after the cluster stopped; the sanitizer build reports a
    // use after free or a leak if the release does not find its shelf.
    std::shared_ptr<std::vector<std::uint8_t>> held;
    {
        frame_buffers pool;
        held = pool.take(2 * mib);
        (*held)[0] = 7;
    }
    EXPECT_EQ(held->size(), 2 * mib);
    EXPECT_EQ((*held)[0], 7);
    held.reset();
}

}  // namespace frame_buffers_test
