/*
 * Places a shared_block's header and its carved bytes in one allocation, and frees that through
 * the allocator it came from.
 */
#include "runtime/memory/shared_block.h"

#include "runtime/memory/large_block.h"
#include "runtime/platform/sanitizer_build.h"

namespace mvl {

// Carving starts 64 bytes in: a larger object would have its own fields overwritten.
static_assert(sizeof(shared_block) <= 64);

shared_block* shared_block::make(std::size_t capacity) {
    if (MVL_ADDRESS_SANITIZER || capacity == 0) return nullptr;
    if (capacity > SIZE_MAX / 2) throw std::bad_array_new_length();
    const std::size_t total = header_bytes() + capacity;
    const bool large = total >= large_from;
    void* storage = large ? allocate_large(total) : heap_block::allocate(total);
    if (storage == nullptr) throw std::bad_alloc();
    return ::new (storage) shared_block(capacity, large);
}

void shared_block::destroy() noexcept {
    // Read before the destructor ends the object's lifetime; the choice of release below depends
    // on it.
    const bool large = large_;
    this->~shared_block();
    if (large)
        release_large(this);
    else
        heap_block::release(this);
}

}  // namespace mvl
