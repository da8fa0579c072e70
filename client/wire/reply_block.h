// The block the offsets and values of one reply's column chunks are carved from
// (runtime/memory/shared_block.h), so that decoding a reply takes one block, sized from the
// reply, instead of a fresh allocation per vector: a first decode in a process maps a few large
// pages rather than hundreds of small ones, and a repeat takes the block back from the cache.
//
// - The block is made when the first vector asks for it, with room for every byte left in the
//   reply: each offset and value takes on the wire at least its size in memory, so the plain
//   vectors of the rest of the reply fit; anything that does not comes from the heap.
// - The block is sealed when the decode ends (the reply_block goes), so a vector grown later, on
//   any thread, no longer carves from it. It is freed when the last vector carved from it goes.
// One thread decodes with a reply_block.
#pragma once

#include <cstdint>

#include "runtime/memory/shared_block.h"

namespace mvl::protocol {

class reply_block {
public:
    reply_block() noexcept = default;
    reply_block(const reply_block&) = delete;
    reply_block& operator=(const reply_block&) = delete;
    ~reply_block() {
        if (block_) block_->seal();
    }

    // `left`: the bytes left in the reply when the vector is read.
    template <class T>
    mvl::block_allocator<T> allocator(std::uint32_t left) {
        if (!made_) {
            block_ = mvl::shared_block_ref(mvl::shared_block::make(left));
            made_ = true;
        }
        return mvl::block_allocator<T>(block_);
    }

    const mvl::shared_block_ref& block() const noexcept { return block_; }

private:
    mvl::shared_block_ref block_;
    bool made_ = false;
};

}  // namespace mvl::protocol
