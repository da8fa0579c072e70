/*
 * Hands out parts of one shared buffer, so that several messages can share an allocation: room
 * finds writable space, the caller fills it, and take turns the written bytes into a payload that
 * shares the buffer.
 */
#include "client/batch/send_block.h"

#include <algorithm>

namespace mvl::client {

send_block::send_block(std::uint64_t largest) noexcept
    : largest_(static_cast<std::size_t>(std::max<std::uint64_t>(largest, 1))) {}

void send_block::expect(std::uint64_t bytes) noexcept {
    constexpr std::uint64_t smallest = 4096;
    next_size_ = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(bytes, smallest), largest_));
}

std::uint8_t* send_block::room(std::size_t bytes) {
    if (!block_ || block_->size() - used_ < bytes) {
        const std::size_t size = std::max(bytes, std::min(next_size_, largest_));
        // Sized unzeroed: every byte handed out is written before it is sent.
        block_ = make_shared_buffer(size);
        used_ = 0;
        next_size_ = std::min(largest_, 2 * std::max(next_size_, size));
    }
    return block_->data() + used_;
}

built_payload send_block::take(std::size_t written) noexcept {
    built_payload result;
    result.payload_kind = payload_writes;
    result.bytes = {block_->data() + used_, written};
    result.buffer = block_;
    used_ += written;
    return result;
}

void send_block::rewind() noexcept {
    // A use count of 1 means no payload still refers to the block, so its bytes may be
    // overwritten; otherwise it is left to the payloads holding it.
    if (block_ && block_.use_count() == 1) {
        used_ = 0;
        return;
    }
    block_.reset();
}

}  // namespace mvl::client
