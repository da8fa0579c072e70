// A process-wide cache of the most recently freed large blocks, for huge_page_allocator.
//
// A decoded result's tables, a received frame, a range read's points array are freed and, for the
// next of about the same size, allocated again: handing back a block that is still mapped skips
// the kernel's zeroing of fresh pages and the page faults, which cost as much as filling them.
// - At most `slot_count` blocks and `max_cached_bytes` together are kept; a block is handed back
//   only for a request of at least half its size, so little of it is wasted.
// - Blocks are aligned to 2 MiB and sized in whole 2 MiB pages; the bytes passed in are rounded.
// - release_unused(), at the end of every read of 64 MiB or more, frees the blocks that stayed
//   cached since the last one without being taken: what a handle's reads still use (the frames a
//   repeated read takes again) stays mapped, what they stopped using goes after one more large
//   read. Emptied when the process's last handle closes (mvl_close), whose results and frames
//   went with it: a program embedding the library gets the memory back.
// Any thread may take and give blocks.
#pragma once

#include <cstddef>

namespace mvl::huge_block_cache {

inline constexpr std::size_t page = std::size_t{2} << 20;
// A range read keeps its received frames and its points array at once: room for a large read's
// frame and points together, and a frame per node of a small ring; a SELECT keeps its frames,
// the block of each frame's decoded chunks and its result's cells.
inline constexpr std::size_t slot_count = 8;
inline constexpr std::size_t max_cached_bytes = std::size_t{512} << 20;

// Bytes rounded up to whole 2 MiB pages.
constexpr std::size_t rounded(std::size_t bytes) noexcept {
    return (bytes + page - 1) & ~(page - 1);
}

// The smallest cached block of at least `bytes` (rounded) and at most twice that, or null.
void* take(std::size_t bytes) noexcept;
// Keeps the block of `bytes` (rounded; as allocated) or frees it.
void give(void* block, std::size_t bytes) noexcept;
// Frees every cached block.
void release() noexcept;
// Frees the blocks cached at the last call and not taken since; those given since are kept.
void release_unused() noexcept;
// Blocks and bytes held now.
std::size_t cached_blocks() noexcept;
std::size_t cached_bytes() noexcept;

}  // namespace mvl::huge_block_cache
