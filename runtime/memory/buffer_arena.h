// mvl::buffer_arena: a byte arena that hands out runs of bytes from a few large blocks.
//
// - allocate(n) serves n bytes from the current block; when it has fewer than n left, a block of
//   max(next block size, n) bytes is added and the next block size doubles, capped at 4 MiB.
// - Bytes handed out are unaligned and stay valid until reset() or destruction; moving the arena
//   keeps them valid (blocks live on the heap). Copying is refused: two arenas sharing a current
//   block would hand out the same bytes twice.
// - reset() releases every block and sets the next block size back to the initial one.
// One thread uses an arena at a time; allocation failure throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/memory/buffer.h"

namespace mvl {

class buffer_arena {
public:
    static constexpr std::uint64_t default_first_block = 1024;
    static constexpr std::uint64_t max_block = 4 * 1024 * 1024;

    explicit buffer_arena(std::uint64_t first_block = default_first_block) noexcept
        : initial_block_(first_block), next_block_(first_block) {}

    buffer_arena(const buffer_arena&) = delete;
    buffer_arena& operator=(const buffer_arena&) = delete;
    buffer_arena(buffer_arena&& other) noexcept;
    buffer_arena& operator=(buffer_arena&& other) noexcept;
    ~buffer_arena() = default;

    std::uint8_t* allocate(std::uint64_t n);

    // Copies n bytes into the arena and returns the copy (null for n = 0).
    std::uint8_t* copy(const void* bytes, std::uint64_t n);

    void reset() noexcept;

    std::uint64_t next_block_size() const noexcept { return next_block_; }
    std::size_t block_count() const noexcept { return blocks_.size(); }
    // Bytes held in blocks (handed out or not): what the arena costs.
    std::uint64_t reserved_bytes() const noexcept;

private:
    void add_block(std::uint64_t min_size);

    std::uint64_t initial_block_;
    std::uint64_t next_block_;
    std::vector<shared_buffer> blocks_;
    std::uint8_t* current_ = nullptr;
    std::uint8_t* end_ = nullptr;
};

}  // namespace mvl
