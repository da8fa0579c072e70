// One block that many vectors are carved from (the decoded vectors of one received reply), and
// the allocator that carves them: a first decode maps a few pages of one block instead of fresh
// pages for each vector.
//
// - shared_block::make(capacity) answers a block with room for `capacity` bytes, counted once
//   for the answered reference. Blocks of `large_from` bytes and more are large blocks
//   (large_block.h: on huge pages, back to the block cache when freed, as received frames are);
//   smaller ones come from heap_block. In AddressSanitizer builds, and for a capacity of 0, it
//   answers no block: the sanitizer would see no overflow from one vector into the next.
// - carve() bumps through the block; it answers null once the block has no room left or is
//   sealed. seal() is called by the one thread that carves before others see the vectors, so
//   that a vector grown later, on any thread, takes its storage from the heap.
// - block_allocator<T> carves from its block and falls back to heap_block when there is none or
//   the block has no room; storage carved is released with the block, when the last allocator
//   referring to it goes. A copied container gets the heap allocator (a copy does not keep the
//   block alive); moves and swaps take the allocator with the storage.
// Releasing a reference is thread-safe; carving is for one thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>

#include "runtime/memory/heap_block.h"

namespace mvl {

class shared_block {
public:
    static constexpr std::size_t large_from = std::size_t{512} << 10;

    // Null in AddressSanitizer builds and for a capacity of 0; throws std::bad_alloc.
    static shared_block* make(std::size_t capacity);

    shared_block(const shared_block&) = delete;
    shared_block& operator=(const shared_block&) = delete;

    void* carve(std::size_t bytes, std::size_t alignment) noexcept {
        const auto at = (reinterpret_cast<std::uintptr_t>(next_) + alignment - 1) & ~(alignment - 1);
        const auto end = reinterpret_cast<std::uintptr_t>(end_);
        if (bytes == 0 || at > end || bytes > end - at) return nullptr;
        next_ = reinterpret_cast<std::uint8_t*>(at + bytes);
        return reinterpret_cast<void*>(at);
    }
    bool holds(const void* p) const noexcept {
        const auto* byte = static_cast<const std::uint8_t*>(p);
        return byte >= begin() && byte < end_;
    }
    void seal() noexcept { next_ = end_; }

    std::size_t capacity() const noexcept { return static_cast<std::size_t>(end_ - begin()); }
    bool on_large_block() const noexcept { return large_; }

    void acquire() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept {
        if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
    }

private:
    shared_block(std::size_t capacity, bool large) noexcept
        : large_(large), next_(begin()), end_(begin() + capacity) {}

    std::uint8_t* begin() noexcept { return reinterpret_cast<std::uint8_t*>(this) + header_bytes(); }
    const std::uint8_t* begin() const noexcept {
        return reinterpret_cast<const std::uint8_t*>(this) + header_bytes();
    }
    static constexpr std::size_t header_bytes() noexcept { return 64; }
    void destroy() noexcept;

    std::atomic<std::size_t> references_{1};
    bool large_;
    std::uint8_t* next_;
    std::uint8_t* end_;
};

// A counted reference to a shared block, or none.
class shared_block_ref {
public:
    shared_block_ref() noexcept = default;
    // Takes over the count that make() gave.
    explicit shared_block_ref(shared_block* adopted) noexcept : block_(adopted) {}
    shared_block_ref(const shared_block_ref& other) noexcept : block_(other.block_) {
        if (block_ != nullptr) block_->acquire();
    }
    shared_block_ref& operator=(const shared_block_ref& other) noexcept {
        shared_block_ref copy(other);
        std::swap(block_, copy.block_);
        return *this;
    }
    ~shared_block_ref() {
        if (block_ != nullptr) block_->release();
    }

    shared_block* get() const noexcept { return block_; }
    shared_block* operator->() const noexcept { return block_; }
    explicit operator bool() const noexcept { return block_ != nullptr; }

private:
    shared_block* block_ = nullptr;
};

template <class T>
class block_allocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    block_allocator() noexcept = default;
    explicit block_allocator(shared_block_ref block) noexcept : block_(std::move(block)) {}
    template <class U>
    block_allocator(const block_allocator<U>& other) noexcept : block_(other.block()) {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        if (block_) {
            if (void* carved = block_->carve(n * sizeof(T), alignof(T))) return static_cast<T*>(carved);
        }
        void* p = heap_block::allocate(n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept {
        if (block_ && block_->holds(p)) return;
        heap_block::release(p);
    }

    block_allocator select_on_container_copy_construction() const noexcept { return {}; }

    const shared_block_ref& block() const noexcept { return block_; }

    template <class U>
    bool operator==(const block_allocator<U>& other) const noexcept {
        return block_.get() == other.block().get();
    }

private:
    shared_block_ref block_;
};

}  // namespace mvl
