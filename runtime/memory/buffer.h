// mvl::buffer: the library's growable byte buffer.
//
// - Two pointers (begin, end) and 48 bytes of inline storage: contents of at most 48 bytes live
//   inline, larger ones in one heap block (runtime/heap_block.h) owned by the buffer.
// - Blocks of 4 MiB and more (a large received frame) are large blocks instead (large_block.h):
//   on huge pages, and back to the block cache when freed, so the next frame of about that size
//   is received into pages already mapped. While the bytes live in a block, the inline storage
//   holds the large block's capacity (0 for a heap block).
// - resize() keeps the first min(old, new) bytes; new bytes have unspecified contents. Shrinking
//   keeps the storage; growing a heap block reallocates it to exactly the new size, growing a
//   large block past its capacity moves the bytes to a new one of exactly the new size.
// - Every failed allocation throws std::bad_alloc and leaves the buffer unchanged.
// - Buffers that outlive a call are shared: make_shared_buffer() allocates the buffer and its
//   reference count from heap_block::allocator. A buffer is not thread-safe for writing; once
//   built it is read-only and may be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "runtime/memory/heap_block.h"
#include "runtime/memory/large_block.h"

namespace mvl {

// Failed allocations throw; no operation leaves a partial buffer behind.
struct throwing_allocation_policy {
    [[noreturn]] static void on_failure() { throw std::bad_alloc(); }
};

template <class AllocationPolicy>
class basic_buffer {
public:
    static constexpr std::size_t inline_capacity = 48;
    static constexpr std::size_t large_block_bytes = large_block_min_bytes;

    basic_buffer() noexcept = default;
    explicit basic_buffer(std::size_t size) { resize(size); }
    basic_buffer(const void* data, std::size_t size) { assign(data, size); }

    basic_buffer(const basic_buffer& other) { assign(other.data(), other.size()); }
    basic_buffer(basic_buffer&& other) noexcept { take(other); }
    basic_buffer& operator=(const basic_buffer& other) {
        if (this != &other) {
            basic_buffer copy(other);
            swap(copy);
        }
        return *this;
    }
    basic_buffer& operator=(basic_buffer&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~basic_buffer() { release(); }

    std::uint8_t* data() noexcept { return begin_; }
    const std::uint8_t* data() const noexcept { return begin_; }
    std::uint8_t* begin() noexcept { return begin_; }
    std::uint8_t* end() noexcept { return end_; }
    const std::uint8_t* begin() const noexcept { return begin_; }
    const std::uint8_t* end() const noexcept { return end_; }
    std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - begin_); }
    bool empty() const noexcept { return begin_ == end_; }

    // True when the bytes live in a heap block rather than the inline storage.
    bool uses_heap() const noexcept { return begin_ != nullptr && begin_ != inline_bytes(); }

    void resize(std::size_t new_size) {
        const std::size_t old_size = size();
        if (new_size == old_size) return;
        if (new_size < old_size) {
            end_ = begin_ + new_size;
            return;
        }
        if (uses_heap() && large_capacity() >= new_size) {
            end_ = begin_ + new_size;
            return;
        }
        if (uses_heap() && old_size != 0 && large_capacity() == 0 && new_size < large_block_bytes) {
            void* block = heap_block::reallocate(begin_, new_size);
            if (block == nullptr) AllocationPolicy::on_failure();
            begin_ = static_cast<std::uint8_t*>(block);
            end_ = begin_ + new_size;
            return;
        }
        // Inline or empty: either the inline storage suffices or one fresh block takes the bytes;
        // so does a move into a large block. The block left behind is freed, so at most one
        // block is held.
        if (new_size <= inline_capacity) {
            std::uint8_t* const storage = inline_bytes();
            release_block();
            begin_ = storage;
            end_ = storage + new_size;
            return;
        }
        const bool large = new_size >= large_block_bytes;
        void* block = nullptr;
        if (large) {
            try {
                block = allocate_large(new_size);
            } catch (const std::bad_alloc&) {
                AllocationPolicy::on_failure();
            }
        } else {
            block = heap_block::allocate(new_size);
        }
        if (block == nullptr) AllocationPolicy::on_failure();
        if (old_size != 0) std::memcpy(block, begin_, old_size);
        release_block();
        begin_ = static_cast<std::uint8_t*>(block);
        end_ = begin_ + new_size;
        set_large_capacity(large ? new_size : 0);
    }

    void assign(const void* data, std::size_t size) {
        resize(size);
        if (size != 0) std::memmove(begin_, data, size);
    }

    void swap(basic_buffer& other) noexcept {
        basic_buffer tmp(std::move(other));
        other = std::move(*this);
        *this = std::move(tmp);
    }

private:
    std::uint8_t* inline_bytes() noexcept { return storage_; }
    const std::uint8_t* inline_bytes() const noexcept { return storage_; }

    // The block in use, if any, freed as what it is; the pointers are left to the caller.
    void release_block() noexcept {
        if (!uses_heap()) return;
        if (large_capacity() != 0)
            release_large(begin_);
        else
            heap_block::release(begin_);
    }

    void release() noexcept {
        release_block();
        begin_ = end_ = nullptr;
    }

    std::size_t large_capacity() const noexcept {
        std::size_t capacity = 0;
        std::memcpy(&capacity, storage_, sizeof capacity);
        return capacity;
    }
    void set_large_capacity(std::size_t capacity) noexcept {
        std::memcpy(storage_, &capacity, sizeof capacity);
    }

    // Leaves `other` empty; inline bytes are copied because their address moves.
    void take(basic_buffer& other) noexcept {
        if (other.uses_heap()) {
            begin_ = other.begin_;
            end_ = other.end_;
            set_large_capacity(other.large_capacity());
        } else if (other.begin_ != nullptr) {
            const std::size_t n = other.size();
            std::memcpy(storage_, other.storage_, n);
            begin_ = storage_;
            end_ = storage_ + n;
        } else {
            begin_ = end_ = nullptr;
        }
        other.begin_ = other.end_ = nullptr;
    }

    std::uint8_t* begin_ = nullptr;
    std::uint8_t* end_ = nullptr;
    std::uint8_t storage_[inline_capacity];
};

using buffer = basic_buffer<throwing_allocation_policy>;
static_assert(sizeof(buffer) == 2 * sizeof(void*) + buffer::inline_capacity);

using shared_buffer = std::shared_ptr<buffer>;

// A shared buffer of `size` bytes whose control block and object come from heap_block::allocator.
inline shared_buffer make_shared_buffer(std::size_t size = 0) {
    auto result = std::allocate_shared<buffer>(heap_block::allocator<buffer>());
    result->resize(size);
    return result;
}

inline shared_buffer make_shared_buffer(const void* data, std::size_t size) {
    auto result = std::allocate_shared<buffer>(heap_block::allocator<buffer>());
    result->assign(data, size);
    return result;
}

}  // namespace mvl
