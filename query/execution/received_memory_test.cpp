#include "query/execution/received_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace mvl::query {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

struct read_case {
    const char* name;
    std::size_t received_bytes;
    std::size_t blocks_kept;
};

// A block cached before the last large read and one given back since (the frames of the read
// that just ended): a large read frees the first and keeps the second for its next run; a small
// read frees nothing.
TEST(ReceivedMemory, ALargeReadKeepsWhatItsNextRunTakesAndFreesWhatNoReadTook) {
    const read_case cases[] = {
        {"a small read", large_read_bytes - 1, 2},
        {"a read of exactly the large size", large_read_bytes, 1},
        {"a larger read", 4 * large_read_bytes, 1},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.name);
        huge_block_cache::release();
        huge_block_cache::give(std::malloc(16), 32 * mib);  // a block of an earlier read
        give_back_received_frames(large_read_bytes);        // that read's end
        void* frame = std::malloc(16);
        huge_block_cache::give(frame, 8 * mib);  // this read's frame, freed once decoded
        give_back_received_frames(c.received_bytes);
        EXPECT_EQ(huge_block_cache::cached_blocks(), c.blocks_kept);
        // The frame is kept either way: the next run of the read takes it again.
        EXPECT_EQ(huge_block_cache::take(8 * mib), frame);
        std::free(frame);
    }
    huge_block_cache::release();
}

}  // namespace
}  // namespace mvl::query
