// The byte vectors a stand-in node reads large frames into, handed back for the next frame once
// the last holder (the request log, a test's copy of it) lets go.
//
// A frame kept in the request log outlives its request, so every frame needs its own vector; a
// fresh one for each large frame costs a page fault per page and a zero fill before the receive
// writes the same bytes. A vector that comes back keeps its pages, and take() only zero-fills the
// bytes beyond the size it had last, so a run of frames of about one size is received into pages
// already mapped. Vectors under `smallest` bytes are not kept (the heap serves them cheaply), nor
// any beyond `kept_limit` bytes in all.
// Threads: take() on the node's I/O thread; the vectors may be released from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mvl::testing {

class frame_buffers {
public:
    static constexpr std::size_t smallest = 64 * 1024;

    explicit frame_buffers(std::size_t kept_limit = std::size_t{256} << 20);

    // A vector of exactly `size` bytes; the bytes have unspecified contents.
    std::shared_ptr<std::vector<std::uint8_t>> take(std::size_t size);

    // The bytes of capacity waiting to be taken again.
    std::size_t kept_bytes() const;

private:
    struct shelf;
    std::shared_ptr<shelf> shelf_;
};

}  // namespace mvl::testing
