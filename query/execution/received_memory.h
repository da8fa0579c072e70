// The memory a large read's received bytes took: what the next read of about its size would take
// again stays mapped, the rest goes back to the system, so that a repeated read does not map and
// zero its frames again and a statement's peak is not also the blocks of reads that stopped.
//
// - give_back_received_frames(): when the read brought at least `large_read_bytes`, has the
//   large-block cache free the blocks no read took since the last such read, keeping those given
//   back since (this read's frames: the next run of the read takes them again).
// - give_back_decoded_groups(): frees every cached block once a grouped read's node groups are
//   merged (below).
// - freed_chunk_bytes: for a fill of at least `large_read_bytes` of received chunks, counts the
//   chunk bytes freed and, every `chunk_return_step` of them, has the scalable allocator (which
//   held the chunks) unmap what it caches; a smaller fill counts nothing.
// Any thread; a counter belongs to one fill.
#pragma once

#include <tbb/scalable_allocator.h>

#include <cstddef>

#include "runtime/memory/huge_block_cache.h"

namespace mvl::query {

inline constexpr std::size_t large_read_bytes = std::size_t{64} << 20;
inline constexpr std::size_t chunk_return_step = std::size_t{16} << 20;

inline void give_back_received_frames(std::size_t received_bytes) noexcept {
    if (received_bytes >= large_read_bytes) huge_block_cache::release_unused();
}

// Once every node's groups of a grouped read are merged, their decoded tables' blocks serve no
// read of this statement: the result rows built next come from the ordinary heap, and kept, the
// blocks would sit beside those rows at the statement's peak.
inline void give_back_decoded_groups() noexcept {
    huge_block_cache::release();
}

class freed_chunk_bytes {
public:
    explicit freed_chunk_bytes(std::size_t fill_bytes) noexcept : active_(fill_bytes >= large_read_bytes) {}

    void add(std::size_t bytes) noexcept {
        if (!active_) return;
        pending_ += bytes;
        if (pending_ < chunk_return_step) return;
        pending_ = 0;
        (void)scalable_allocation_command(TBBMALLOC_CLEAN_ALL_BUFFERS, nullptr);
    }

private:
    bool active_;
    std::size_t pending_ = 0;
};

}  // namespace mvl::query
