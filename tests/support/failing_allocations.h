// Allocation failure injected through the replaced global operator new, for the tests of one
// binary: include this header in exactly one translation unit of the binary (it defines the
// replacement functions).
//
// On the calling thread, operator new counts its calls (`allocations_made`) and, while
// `allocations_left` is not negative, lets that many more succeed and then throws std::bad_alloc
// at every call until it is set negative again. Unarmed it is plain malloc.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#include "tests/support/allocation_counters.h"

void* operator new(std::size_t size) {
    ++mvl::test_support::allocations_made;
    if (mvl::test_support::allocations_left == 0) throw std::bad_alloc();
    if (mvl::test_support::allocations_left > 0) --mvl::test_support::allocations_left;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The no-throw form too, so that everything the deletes below free came from malloc (the standard
// library's temporary buffers are taken with it).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++mvl::test_support::allocations_made;
    if (mvl::test_support::allocations_left == 0) return nullptr;
    if (mvl::test_support::allocations_left > 0) --mvl::test_support::allocations_left;
    return std::malloc(size ? size : 1);
}
// Not inlined: inlined into a delete expression, the free() would look to GCC like the release of
// a block from operator new by the wrong function (-Wmismatched-new-delete).
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
