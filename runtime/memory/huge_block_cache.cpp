#include "runtime/memory/huge_block_cache.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace mvl::huge_block_cache {

namespace {

struct cached_block {
    void* block = nullptr;
    std::size_t bytes = 0;
    std::uint64_t round = 0;  // the release_unused() round it was given in
};

// Large blocks come and go a few times per result: a mutex costs nothing beside them.
struct cache_state {
    std::mutex lock;
    cached_block slots[slot_count];
    std::uint64_t round = 0;

    void release_older_than(std::uint64_t kept_round) noexcept {
        for (cached_block& s : slots) {
            if (s.round >= kept_round) continue;
            std::free(s.block);
            s = {};
        }
    }
};

// Never destroyed: a table freed during exit may still give its block back.
cache_state& state() noexcept {
    static cache_state* const cache = new cache_state;
    return *cache;
}

}  // namespace

void* take(std::size_t bytes) noexcept {
    const std::size_t wanted = rounded(bytes);
    cache_state& cache = state();
    const std::lock_guard guard(cache.lock);
    // The smallest block that fits: a larger one handed out here is given back under the smaller
    // request's size, and would no longer serve the request it came from.
    cached_block* best = nullptr;
    for (cached_block& s : cache.slots) {
        if (s.block != nullptr && s.bytes >= wanted && s.bytes / 2 <= wanted &&
            (best == nullptr || s.bytes < best->bytes))
            best = &s;
    }
    if (best == nullptr) return nullptr;
    void* block = best->block;
    *best = {};
    return block;
}

void give(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    const std::size_t size = rounded(bytes);
    cache_state& cache = state();
    {
        const std::lock_guard guard(cache.lock);
        std::size_t held = 0;
        cached_block* free_slot = nullptr;
        for (cached_block& s : cache.slots) {
            held += s.bytes;
            if (s.block == nullptr && free_slot == nullptr) free_slot = &s;
        }
        if (free_slot != nullptr && held + size <= max_cached_bytes) {
            *free_slot = {block, size, cache.round};
            return;
        }
    }
    std::free(block);
}

void release() noexcept {
    cache_state& cache = state();
    const std::lock_guard guard(cache.lock);
    cache.release_older_than(UINT64_MAX);
}

void release_unused() noexcept {
    cache_state& cache = state();
    const std::lock_guard guard(cache.lock);
    cache.release_older_than(cache.round);
    ++cache.round;
}

std::size_t cached_blocks() noexcept {
    cache_state& cache = state();
    const std::lock_guard guard(cache.lock);
    std::size_t n = 0;
    for (const cached_block& s : cache.slots) n += s.block != nullptr ? 1 : 0;
    return n;
}

std::size_t cached_bytes() noexcept {
    cache_state& cache = state();
    const std::lock_guard guard(cache.lock);
    std::size_t n = 0;
    for (const cached_block& s : cache.slots) n += s.bytes;
    return n;
}

}  // namespace mvl::huge_block_cache
