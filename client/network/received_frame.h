// A received frame let go of once its replies are decoded.
//
// - let_go_of_frame(): drops the caller's reference. When it was the last one and the frame holds
//   at least `return_bytes`, the frame's whole pages go back to the system first: a frame that
//   large belongs to a read whose decoded rows are about to take as much memory again, and the
//   large-block cache would otherwise keep it resident until the read ends (the cache still gets
//   the block, mapped but empty, for the next frame of its size). A frame still held elsewhere (a
//   policy that kept views into it) keeps its bytes.
// Any thread; the frame must not be read through the caller's reference afterwards.
#pragma once

#include <cstddef>
#include <memory>

#include "runtime/memory/buffer.h"

namespace mvl::network {

// Below this the frame is left to the cache as it is: the next read of about its size reuses its
// pages, and the faults of fresh ones would cost more than the memory saved.
inline constexpr std::size_t frame_return_bytes = std::size_t{16} << 20;

void let_go_of_frame(std::shared_ptr<mvl::buffer>& frame,
                     std::size_t return_bytes = frame_return_bytes) noexcept;

}  // namespace mvl::network
