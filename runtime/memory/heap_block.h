// mvl::heap_block: where the library's own byte blocks (mvl::buffer and its shared form) come from.
//
// - Normally the TBB scalable allocator. In AddressSanitizer builds the system allocator instead:
//   the scalable allocator carves its blocks out of large regions it maps itself, so the sanitizer
//   would see neither an overflow of such a block nor a leak of it.
#pragma once

#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "runtime/platform/sanitizer_build.h"

namespace mvl::heap_block {

#if MVL_ADDRESS_SANITIZER
inline void* allocate(std::size_t size) noexcept {
    return std::malloc(size);
}
inline void* reallocate(void* block, std::size_t size) noexcept {
    return std::realloc(block, size);
}
inline void release(void* block) noexcept {
    std::free(block);
}
template <class T>
using allocator = std::allocator<T>;
#else
inline void* allocate(std::size_t size) noexcept {
    return scalable_malloc(size);
}
inline void* reallocate(void* block, std::size_t size) noexcept {
    return scalable_realloc(block, size);
}
inline void release(void* block) noexcept {
    scalable_free(block);
}
template <class T>
using allocator = tbb::scalable_allocator<T>;
#endif

}  // namespace mvl::heap_block
