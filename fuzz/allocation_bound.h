// mvl::fuzz::allocation_bound: fails a fuzz input whose code under test allocates more than its
// bound, so that a count read from the input and trusted (a reservation sized by a header) is a
// finding rather than a slow run.
//
// - While a scope lives, the bytes allocated and not yet freed (on any thread) are counted from
//   the scope's start; past `limit` the run stops with the size, the limit and the stack of the
//   allocation. Counted: malloc, operator new (through the sanitizer allocator's hooks) and the
//   scalable allocator, which this header routes to malloc (its blocks would otherwise come from
//   regions the sanitizers cannot see, and escape the count).
// - Include it in exactly one translation unit of a target: it defines the scalable allocator's
//   functions, which then take the place of the shared library's.
// - The bound of each target is stated at the top of the target, with the longest input its
//   options allow (a "// libFuzzer options:" line read by scripts/fuzz.sh): the input limit must be
//   long enough for the size-proportional part of the bound to exceed its fixed allowance.
#pragma once

#include <malloc.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mvl::fuzz {

class allocation_bound {
public:
    explicit allocation_bound(std::size_t limit) noexcept {
        install_hooks();
        live_.store(0);
        limit_.store(static_cast<std::int64_t>(limit));
        active_.store(true);
    }
    ~allocation_bound() { active_.store(false); }
    allocation_bound(const allocation_bound&) = delete;
    allocation_bound& operator=(const allocation_bound&) = delete;

private:
    static void install_hooks() noexcept {
        static const bool installed = (__sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free), true);
        (void)installed;
    }

    static void on_malloc(const volatile void*, std::size_t size) {
        if (!active_.load(std::memory_order_relaxed)) return;
        const std::int64_t now =
            live_.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
        if (now > limit_.load()) exceeded(size, now);
    }

    static void on_free(const volatile void* block) {
        if (!active_.load(std::memory_order_relaxed) || block == nullptr) return;
        const void* p = const_cast<const void*>(block);
        if (__sanitizer_get_ownership(p))
            live_.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
    }

    // Inside the allocator: no allocation here, so the text is formatted on the stack.
    [[noreturn]] static void exceeded(std::size_t size, std::int64_t now) {
        active_.store(false);
        char text[160];
        const int n =
            std::snprintf(text, sizeof text,
                          "allocation bound exceeded: %zu bytes more make %lld live, the bound is %lld\n",
                          size, static_cast<long long>(now), static_cast<long long>(limit_.load()));
        if (n > 0) (void)!::write(2, text, static_cast<std::size_t>(n) < sizeof text ? n : sizeof text - 1);
        __sanitizer_print_stack_trace();
        std::abort();
    }

    static inline std::atomic<bool> active_{false};
    static inline std::atomic<std::int64_t> live_{0};
    static inline std::atomic<std::int64_t> limit_{0};
};

}  // namespace mvl::fuzz

// The scalable allocator's interface, served by malloc so that the hooks above count its blocks.
extern "C" {
void* scalable_malloc(size_t size) {
    return std::malloc(size);
}
void scalable_free(void* p) {
    std::free(p);
}
void* scalable_realloc(void* p, size_t size) {
    return std::realloc(p, size);
}
void* scalable_calloc(size_t n, size_t size) {
    return std::calloc(n, size);
}
int scalable_posix_memalign(void** out, size_t alignment, size_t size) {
    return posix_memalign(out, alignment, size);
}
void* scalable_aligned_malloc(size_t size, size_t alignment) {
    void* p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}
void* scalable_aligned_realloc(void* p, size_t size, size_t alignment) {
    void* q = scalable_aligned_malloc(size, alignment);
    if (q != nullptr && p != nullptr) {
        const size_t old = malloc_usable_size(p);
        std::memcpy(q, p, old < size ? old : size);
        std::free(p);
    }
    return q;
}
void scalable_aligned_free(void* p) {
    std::free(p);
}
size_t scalable_msize(void* p) {
    return p == nullptr ? 0 : malloc_usable_size(p);
}
}
