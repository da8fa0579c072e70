// Large blocks handed across a boundary that frees them by pointer alone (a C caller's points
// array released through the objects tracker, a received frame): the block's size sits in a
// prefix, so the release gives the block back to huge_block_cache, and the next block of about
// that size reuses pages that are already mapped. Blocks are on huge pages where the kernel
// grants them, as huge_page_allocator's are; meant for 4 MiB and more.
// - allocate_large() answers uninitialised bytes aligned to 64; a failure throws std::bad_alloc.
// - release_large(nullptr) does nothing; any thread may release.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/memory/huge_block_cache.h"

namespace mvl {

// Below this a block is better taken from the ordinary heap.
inline constexpr std::size_t large_block_min_bytes = std::size_t{4} << 20;

namespace large_block_detail {
inline constexpr std::size_t prefix = 64;
}

inline void* allocate_large(std::size_t bytes) {
    if (bytes > SIZE_MAX - large_block_detail::prefix - huge_block_cache::page)
        throw std::bad_array_new_length();
    const std::size_t total = bytes + large_block_detail::prefix;
    void* base = huge_block_cache::take(total);
    if (base == nullptr) {
        const std::size_t rounded = huge_block_cache::rounded(total);
        base = std::aligned_alloc(huge_block_cache::page, rounded);
        if (base == nullptr) throw std::bad_alloc();
        // Only advice: without huge pages the block works as ordinary memory.
        (void)::madvise(base, rounded, MADV_HUGEPAGE);
    }
    std::memcpy(base, &total, sizeof total);
    return static_cast<unsigned char*>(base) + large_block_detail::prefix;
}

inline void release_large(void* block) noexcept {
    if (block == nullptr) return;
    unsigned char* base = static_cast<unsigned char*>(block) - large_block_detail::prefix;
    std::size_t total = 0;
    std::memcpy(&total, base, sizeof total);
    huge_block_cache::give(base, total);
}

}  // namespace mvl
