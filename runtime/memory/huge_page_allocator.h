// An allocator for large, short-lived tables that are filled once (a decoded result's groups):
// blocks of 4 MiB and more are aligned to 2 MiB and offered to the kernel for transparent huge
// pages, so that first touching them costs one fault per 2 MiB instead of one per 4 KiB. Freed
// blocks go to huge_block_cache, so the next table of about their size reuses pages already
// mapped. Smaller blocks come from the ordinary heap. Stateless: all instances are equal.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "runtime/memory/huge_block_cache.h"
#include "runtime/memory/unzeroed_allocator.h"

namespace mvl {

template <class T>
struct huge_page_allocator {
    using value_type = T;

    static constexpr std::size_t huge_page = huge_block_cache::page;
    static constexpr std::size_t threshold = std::size_t{4} << 20;

    huge_page_allocator() noexcept = default;
    template <class U>
    huge_page_allocator(const huge_page_allocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < threshold) return std::allocator<T>{}.allocate(n);
        if (void* cached = huge_block_cache::take(bytes)) return static_cast<T*>(cached);
        const std::size_t rounded = huge_block_cache::rounded(bytes);
        void* block = std::aligned_alloc(huge_page, rounded);
        if (block == nullptr) throw std::bad_alloc();
        // Only advice: without huge pages the block works as ordinary memory.
        (void)::madvise(block, rounded, MADV_HUGEPAGE);
        return static_cast<T*>(block);
    }

    void deallocate(T* block, std::size_t n) noexcept {
        if (n * sizeof(T) < threshold) {
            std::allocator<T>{}.deallocate(block, n);
        } else {
            huge_block_cache::give(block, n * sizeof(T));
        }
    }

    template <class U>
    bool operator==(const huge_page_allocator<U>&) const noexcept {
        return true;
    }
};

// The same blocks for a table that is written right after it is sized (unzeroed_allocator.h).
template <class T>
using large_vector = std::vector<T, unzeroed_allocator<T, huge_page_allocator<T>>>;

}  // namespace mvl
