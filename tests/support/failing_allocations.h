// Allocation failure injected through the replaced global operator new, for the tests of one
// binary: include this header in exactly one translation unit of the binary (it defines the
// replacement functions).
//
// On the calling thread, operator new counts its calls (`allocations_made`) and, while
// `allocations_left` is not negative, lets that many more succeed and then throws std::bad_alloc
// at every call until it is set negative again. Unarmed it is plain malloc. It also keeps the
// bytes held and their peak (`held_bytes`, `peak_bytes`).
#pragma once

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "tests/support/allocation_counters.h"

namespace mvl::test_support {
inline void* note_allocated(void* p) noexcept {
    if (p != nullptr) {
        held_bytes += static_cast<long long>(malloc_usable_size(p));
        if (held_bytes > peak_bytes) peak_bytes = held_bytes;
    }
    return p;
}
inline void note_freed(void* p) noexcept {
    if (p != nullptr) held_bytes -= static_cast<long long>(malloc_usable_size(p));
}
}  // namespace mvl::test_support

void* operator new(std::size_t size) {
    ++mvl::test_support::allocations_made;
    if (mvl::test_support::allocations_left == 0) throw std::bad_alloc();
    if (mvl::test_support::allocations_left > 0) --mvl::test_support::allocations_left;
    if (void* p = std::malloc(size ? size : 1)) return mvl::test_support::note_allocated(p);
    throw std::bad_alloc();
}
// The no-throw form too, so that everything the deletes below free came from malloc (the standard
// library's temporary buffers are taken with it).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++mvl::test_support::allocations_made;
    if (mvl::test_support::allocations_left == 0) return nullptr;
    if (mvl::test_support::allocations_left > 0) --mvl::test_support::allocations_left;
    return mvl::test_support::note_allocated(std::malloc(size ? size : 1));
}
// Not inlined: inlined into a delete expression, the free() would look to GCC like the release of
// a block from operator new by the wrong function (-Wmismatched-new-delete).
__attribute__((noinline)) void operator delete(void* p) noexcept {
    mvl::test_support::note_freed(p);
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    mvl::test_support::note_freed(p);
    std::free(p);
}
