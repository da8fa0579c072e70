// The large blocks a read leaves cached for the next one are given back to the system when the
// process's last handle closes, and kept while any handle still lives.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/memory/huge_block_cache.h"
#include "tests/c_calls/c_calls_testing.h"

namespace memory_given_back_cluster_test {

using mvl::c_calls_testing::range_of;
using mvl::c_calls_testing::ring;
using mvl::c_calls_testing::table_of;
namespace cache = mvl::huge_block_cache;

// Enough points that the reply frame and the points array handed out are each a large block.
constexpr std::size_t points_written = 300'000;
constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00

// Writes the points on the ring's handle, reads them back, checks them and releases the array:
// what the read allocated large is then in the cache.
void write_and_read_back(ring& r) {
    r.add_table("tbl", table_of(3'600'000, {{"d", 0, ""}}));
    std::vector<mvl_ts_double_point> written(points_written);
    for (std::size_t i = 0; i < points_written; ++i) {
        const auto ms = static_cast<std::int64_t>(i);
        written[i].timestamp = {base_s + ms / 1000, (ms % 1000) * 1'000'000};
        written[i].value = static_cast<double>(i) * 0.5 - 7.0;
    }
    const mvl_ts_range all = range_of(base_s, 0, base_s + 3600, 0);
    ASSERT_EQ(mvl_ts_double_insert_truncate(r.h(), "tbl", "d", &all, 1, written.data(), written.size()),
              MVL_SUCCESS)
        << r.last_error();
    mvl_ts_double_point* read = nullptr;
    std::size_t n = 0;
    ASSERT_EQ(mvl_ts_double_get_ranges(r.h(), "tbl", "d", &all, 1, &read, &n), MVL_SUCCESS) << r.last_error();
    ASSERT_EQ(n, points_written);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(read[i].timestamp.tv_sec, written[i].timestamp.tv_sec) << i;
        ASSERT_EQ(read[i].timestamp.tv_nsec, written[i].timestamp.tv_nsec) << i;
        ASSERT_EQ(read[i].value, written[i].value) << i;
    }
    mvl_release(r.h(), read);
}

// The handle the ring opened, closed while the stand-in nodes still run.
void close_ring_handle(ring& r) {
    ASSERT_EQ(mvl_close(r.opened.h), MVL_SUCCESS);
    r.opened.h = nullptr;
}

TEST(MemoryGivenBack, TheLastHandleClosingEmptiesTheLargeBlockCache) {
    cache::release();
    ring r;
    write_and_read_back(r);
    // The read went through large blocks, and a read this small keeps them for the next one.
    EXPECT_GT(cache::cached_blocks(), 0u);
    EXPECT_GT(cache::cached_bytes(), 0u);
    close_ring_handle(r);
    EXPECT_EQ(cache::cached_blocks(), 0u);
    EXPECT_EQ(cache::cached_bytes(), 0u);
}

TEST(MemoryGivenBack, TheCacheStaysUntilTheSecondOfTwoHandlesCloses) {
    cache::release();
    mvl_handle_t other = nullptr;
    ASSERT_EQ(mvl_open(&other, MVL_P_TCP), MVL_SUCCESS);
    ring r;
    write_and_read_back(r);
    const std::size_t held = cache::cached_bytes();
    EXPECT_GT(held, 0u);
    close_ring_handle(r);
    // The other handle may read again: what the first read left stays for it.
    EXPECT_EQ(cache::cached_bytes(), held);
    ASSERT_EQ(mvl_close(other), MVL_SUCCESS);
    EXPECT_EQ(cache::cached_blocks(), 0u);
    EXPECT_EQ(cache::cached_bytes(), 0u);
}

}  // namespace memory_given_back_cluster_test
