// An allocator for arrays that are written right after they are sized: resize() leaves the new
// elements default-initialised (for scalars: unwritten) instead of zeroing every one first. It
// wraps another allocator (std::allocator unless given) for where the memory comes from.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace mvl {

template <class T, class Base = std::allocator<T>>
struct unzeroed_allocator : Base {
    template <class U>
    struct rebind {
        using other = unzeroed_allocator<U, typename std::allocator_traits<Base>::template rebind_alloc<U>>;
    };
    unzeroed_allocator() noexcept = default;
    template <class U, class B>
    unzeroed_allocator(const unzeroed_allocator<U, B>& other) noexcept : Base(static_cast<const B&>(other)) {}

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

}  // namespace mvl
