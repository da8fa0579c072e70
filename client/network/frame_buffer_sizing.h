// The buffer a reply frame is received into, sized once its header gave the frame's length.
//
// - size_frame_buffer(): the buffer holds `size` bytes, the first ones kept. A frame of
//   `large_frame_bytes` or more lives in a large block (runtime/memory/large_block.h): on huge
//   pages, where a fresh process's first read of it faults once per 2 MiB instead of once per
//   4 KiB, and back to the block cache when freed, so that the next frame of about its size is
//   received into pages already mapped. A buffer takes a large block only from its own large-block
//   size, so a smaller frame is sized to that first; shrinking keeps the block. Only the pages the
//   frame's bytes touch are ever mapped.
// Throws std::bad_alloc as buffer::resize does.
#pragma once

#include <cstdint>

#include "runtime/memory/buffer.h"

namespace mvl::network {

inline constexpr std::uint64_t large_frame_bytes = std::uint64_t{1} << 20;

inline void size_frame_buffer(mvl::buffer& frame, std::uint64_t size) {
    if (size >= large_frame_bytes && size < mvl::buffer::large_block_bytes)
        frame.resize(mvl::buffer::large_block_bytes);
    frame.resize(static_cast<std::size_t>(size));
}

}  // namespace mvl::network
