/*
 * Gives cached memory back once a read is large: received frames from 64 MiB upwards, freed chunks
 * each time at least 16 MiB have added up.
 */
#include "query/execution/received_memory.h"

#include <tbb/scalable_allocator.h>

#include "runtime/memory/huge_block_cache.h"

namespace mvl::query {

void give_back_received_frames(std::size_t received_bytes) noexcept {
    if (received_bytes >= large_read_bytes) huge_block_cache::release();
}

void freed_chunk_bytes::add(std::size_t bytes) noexcept {
    if (!active_) return;
    pending_ += bytes;
    if (pending_ < chunk_return_step) return;
    pending_ = 0;
    (void)scalable_allocation_command(TBBMALLOC_CLEAN_ALL_BUFFERS, nullptr);
}

}  // namespace mvl::query
