/*
 * Serves runs by advancing a cursor through the newest block, adding another when the rest of it
 * is too short. Older blocks stay listed just to keep their runs alive, and their unused tails are
 * not revisited. Cursor, end and block list must change together, as the moves and reset() do.
 */
#include "runtime/memory/buffer_arena.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mvl {

buffer_arena::buffer_arena(buffer_arena&& other) noexcept
    : initial_block_(other.initial_block_),
      next_block_(other.next_block_),
      blocks_(std::move(other.blocks_)),
      current_(std::exchange(other.current_, nullptr)),
      end_(std::exchange(other.end_, nullptr)) {
    // The source is left as after reset(), so it can be used again and starts at its initial block
    // size.
    other.blocks_.clear();
    other.next_block_ = other.initial_block_;
}

buffer_arena& buffer_arena::operator=(buffer_arena&& other) noexcept {
    if (this != &other) {
        initial_block_ = other.initial_block_;
        next_block_ = other.next_block_;
        blocks_ = std::move(other.blocks_);
        current_ = std::exchange(other.current_, nullptr);
        end_ = std::exchange(other.end_, nullptr);
        other.blocks_.clear();
        other.next_block_ = other.initial_block_;
    }
    return *this;
}

void buffer_arena::add_block(std::uint64_t min_size) {
    const std::uint64_t size = std::max(next_block_, min_size);
    // Reserve the slot first so that a failing push cannot leak the new block's bytes.
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(std::max<std::size_t>(8, blocks_.size() * 2));
    // This can throw, so it runs before the cursor changes: on failure the arena still serves from
    // its old block.
    shared_buffer block = make_shared_buffer(static_cast<std::size_t>(size));
    current_ = block->data();
    end_ = current_ + size;
    blocks_.push_back(std::move(block));
    next_block_ = std::min(next_block_ * 2, max_block);
}

// The loop body runs at most once, because add_block(n) leaves at least n bytes free. On an arena
// without blocks, allocate(0) returns null.
std::uint8_t* buffer_arena::allocate(std::uint64_t n) {
    while (static_cast<std::uint64_t>(end_ - current_) < n) add_block(n);
    std::uint8_t* const result = current_;
    current_ += n;
    return result;
}

std::uint8_t* buffer_arena::copy(const void* bytes, std::uint64_t n) {
    if (n == 0) return nullptr;
    std::uint8_t* const destination = allocate(n);
    std::memcpy(destination, bytes, n);
    return destination;
}

void buffer_arena::reset() noexcept {
    blocks_.clear();
    current_ = end_ = nullptr;
    next_block_ = initial_block_;
}

std::uint64_t buffer_arena::reserved_bytes() const noexcept {
    std::uint64_t total = 0;
    for (const shared_buffer& block : blocks_) total += block->size();
    return total;
}

}  // namespace mvl
