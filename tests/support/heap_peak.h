// The most heap the whole process held at once while a scope lived, above what it held when the
// scope began: for tests that bound what one statement may take, whatever threads it runs on (the
// stand-in nodes of a test live in the same process and count too, so the figure is an upper
// bound of the client's own).
//
// - Include this header in exactly one translation unit of a test binary: it defines the
//   functions through which every block is counted.
// - Optimised builds: malloc and its kin (calloc, realloc, the aligned forms, free) are replaced
//   by counting forms of glibc's own (__libc_malloc, ...); operator new reaches them through
//   libstdc++. AddressSanitizer and ThreadSanitizer own malloc: there the sanitizer's allocation
//   hooks count it, operator new included (GCC's ThreadSanitizer calls no hook for aligned_alloc,
//   so its large blocks go uncounted there).
// - The scalable allocator (mvl::buffer's blocks, the column chunks) maps its own regions, which
//   neither malloc nor the hooks see: its entry points are served by malloc here, as the
//   ThreadSanitizer build's link already does for every test.
// - A block counts by the size the allocator gives it (malloc_usable_size, or the sanitizer's
//   size of the block), added when it is handed out and taken off when it is freed.
// Any thread.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/platform/sanitizer_build.h"

namespace mvl::test_support {

namespace heap_counts {
inline std::atomic<std::int64_t> live{0};
inline std::atomic<std::int64_t> peak{0};

inline void add(std::int64_t bytes) noexcept {
    const std::int64_t now = live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}
inline void take_off(std::int64_t bytes) noexcept {
    live.fetch_sub(bytes, std::memory_order_relaxed);
}
}  // namespace heap_counts

class heap_peak {
public:
    heap_peak() noexcept : base_(heap_counts::live.load()) { heap_counts::peak.store(base_); }
    heap_peak(const heap_peak&) = delete;
    heap_peak& operator=(const heap_peak&) = delete;

    // The most bytes held at once since the scope began, less those held when it began.
    std::int64_t bytes() const noexcept { return heap_counts::peak.load() - base_; }

private:
    std::int64_t base_;
};

}  // namespace mvl::test_support

#if MVL_ADDRESS_SANITIZER || MVL_THREAD_SANITIZER

// GCC ships no sanitizer/allocator_interface.h; its runtimes define these all the same.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, std::size_t),
                                              void (*on_free)(const volatile void*));
int __sanitizer_get_ownership(const volatile void* p);
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}

namespace mvl::test_support::heap_counts {
inline void on_malloc(const volatile void*, std::size_t size) {
    add(static_cast<std::int64_t>(size));
}
inline void on_free(const volatile void* p) {
    if (p != nullptr && __sanitizer_get_ownership(p) != 0)
        take_off(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
}
// Before main, so that the blocks freed later were counted when they were handed out.
inline const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free);
}  // namespace mvl::test_support::heap_counts

#else

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
void __libc_free(void* p);
}

namespace mvl::test_support::heap_counts {
inline void* counted(void* p) noexcept {
    if (p != nullptr) add(static_cast<std::int64_t>(malloc_usable_size(p)));
    return p;
}
inline std::int64_t held(void* p) noexcept {
    return p == nullptr ? 0 : static_cast<std::int64_t>(malloc_usable_size(p));
}
}  // namespace mvl::test_support::heap_counts

extern "C" {
void* malloc(std::size_t size) noexcept {
    return mvl::test_support::heap_counts::counted(__libc_malloc(size));
}
void* calloc(std::size_t n, std::size_t size) noexcept {
    return mvl::test_support::heap_counts::counted(__libc_calloc(n, size));
}
void* realloc(void* p, std::size_t size) noexcept {
    namespace counts = mvl::test_support::heap_counts;
    const std::int64_t before = counts::held(p);
    void* q = __libc_realloc(p, size);
    // A null answer to a size of 0 freed the block; to any other size it left the block alone.
    if (q == nullptr && size != 0) return nullptr;
    counts::take_off(before);
    return counts::counted(q);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
    return mvl::test_support::heap_counts::counted(__libc_memalign(alignment, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    return mvl::test_support::heap_counts::counted(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = mvl::test_support::heap_counts::counted(__libc_memalign(alignment, size));
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(std::size_t size) noexcept {
    return mvl::test_support::heap_counts::counted(__libc_valloc(size));
}
void* pvalloc(std::size_t size) noexcept {
    return mvl::test_support::heap_counts::counted(__libc_pvalloc(size));
}
void free(void* p) noexcept {
    mvl::test_support::heap_counts::take_off(mvl::test_support::heap_counts::held(p));
    __libc_free(p);
}
}

#endif

#if !MVL_THREAD_SANITIZER
// The scalable allocator's interface, served by malloc so that its blocks are counted. (The
// ThreadSanitizer build's link already routes it to malloc.)
extern "C" {
void* scalable_malloc(std::size_t size) {
    return std::malloc(size);
}
void scalable_free(void* p) {
    std::free(p);
}
void* scalable_realloc(void* p, std::size_t size) {
    return std::realloc(p, size);
}
void* scalable_calloc(std::size_t n, std::size_t size) {
    return std::calloc(n, size);
}
int scalable_posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    return posix_memalign(out, alignment, size);
}
void* scalable_aligned_malloc(std::size_t size, std::size_t alignment) {
    void* p = nullptr;
    return posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, size) == 0 ? p : nullptr;
}
void* scalable_aligned_realloc(void* p, std::size_t size, std::size_t alignment) {
    void* q = scalable_aligned_malloc(size, alignment);
    if (q != nullptr && p != nullptr) {
        const std::size_t old = malloc_usable_size(p);
        std::memcpy(q, p, old < size ? old : size);
        std::free(p);
    }
    return q;
}
void scalable_aligned_free(void* p) {
    std::free(p);
}
std::size_t scalable_msize(void* p) {
    return p == nullptr ? 0 : malloc_usable_size(p);
}
}
#endif
