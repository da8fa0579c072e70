// Under ThreadSanitizer the link routes the TBB allocators' entry points here (the build wraps
// them, see the top-level CMakeLists.txt), so they are plain malloc and free: the sanitizer does
// not see inside TBB's own allocator and would take memory freed on one thread and reused on
// another for a race. Other builds compile nothing here.
#if defined(__SANITIZE_THREAD__)

#include <cstddef>
#include <cstdlib>

namespace {
constexpr std::size_t cache_line = 128;

void* aligned(std::size_t size) noexcept {
    void* p = nullptr;
    const std::size_t rounded = (size + cache_line - 1) / cache_line * cache_line;
    return posix_memalign(&p, cache_line, rounded == 0 ? cache_line : rounded) == 0 ? p : nullptr;
}
}  // namespace

extern "C" {
void* __wrap_scalable_malloc(std::size_t size) {
    return std::malloc(size);
}
void __wrap_scalable_free(void* p) {
    std::free(p);
}
void* __wrap_scalable_realloc(void* p, std::size_t size) {
    return std::realloc(p, size);
}
// tbb::detail::r1::allocate_memory and deallocate_memory (tbb::tbb_allocator).
void* __wrap__ZN3tbb6detail2r115allocate_memoryEm(std::size_t size) {
    return std::malloc(size);
}
void __wrap__ZN3tbb6detail2r117deallocate_memoryEPv(void* p) {
    std::free(p);
}
// tbb::detail::r1::cache_aligned_allocate and cache_aligned_deallocate.
void* __wrap__ZN3tbb6detail2r122cache_aligned_allocateEm(std::size_t size) {
    return aligned(size);
}
void __wrap__ZN3tbb6detail2r124cache_aligned_deallocateEPv(void* p) {
    std::free(p);
}
}

#endif
