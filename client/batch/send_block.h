// The block a batch push encodes its shard messages into, one after another, instead of a buffer
// per message: a push of hundreds of megabytes would otherwise write every message into fresh
// pages and hand them back after the send.
//
// - room(n) answers n bytes at the end of the block; when the block has fewer left, a new one is
//   taken: the first of the size expect() was told (1 MiB when not told), later ones twice the size
//   of the last, none above `largest` bytes unless one message needs more. take(written) answers the bytes
//   written at the last room as a payload whose buffer shares the block, so a block lives as long as any send
//   of its messages.
// - rewind(), after a batch was sent, writes the next batch over the last one when no send still
//   holds the block (a send given up on may still be reading it); otherwise the next room takes a
//   new block. Blocks of 4 MiB and more go back to the process's block cache when freed, so the
//   next push of about that size reuses pages already mapped.
// One push, one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/wire/carrier_payload.h"
#include "runtime/memory/buffer.h"

namespace mvl::client {

class send_block {
public:
    static constexpr std::size_t first_size = std::size_t{1} << 20;

    explicit send_block(std::uint64_t largest) noexcept;

    // Throws std::bad_alloc when no block can be had.
    // The bytes the push is expected to write: one block of them, or of `largest`, takes a batch.
    void expect(std::uint64_t bytes) noexcept;
    std::uint8_t* room(std::size_t bytes);
    built_payload take(std::size_t written) noexcept;
    void rewind() noexcept;

    // The block written into now (null before the first room), for tests.
    const mvl::buffer* current() const noexcept { return block_.get(); }

private:
    std::size_t largest_;
    std::size_t next_size_ = first_size;
    shared_buffer block_;
    std::size_t used_ = 0;
};

}  // namespace mvl::client
