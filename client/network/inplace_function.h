// mvl::inplace_function: a callable of fixed capacity that keeps its target in place.
//
// - Layout: the invoker, the manager, then Capacity bytes of storage aligned to Alignment. The
//   target (a lambda and its captures) must fit the storage; a bigger one does not compile, so a
//   completion never puts its captures on the heap.
// - The manager copies (1), moves (2) and destroys (0) the target; an empty function has none and
//   its invoker throws std::bad_function_call.
// - Not synchronised: one thread at a time calls, copies or destroys one object.
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace mvl {

template <typename Signature, std::size_t Capacity = 392, std::size_t Alignment = 16>
class inplace_function;

template <typename R, typename... Args, std::size_t Capacity, std::size_t Alignment>
class inplace_function<R(Args...), Capacity, Alignment> {
public:
    enum operation : int { destroy = 0, copy = 1, move = 2 };
    using invoke_type = R (*)(void* storage, Args... args);
    using manage_type = void (*)(void* destination, void* source, int op);

    static constexpr std::size_t capacity = Capacity;
    static constexpr std::size_t alignment = Alignment;

    inplace_function() noexcept = default;
    inplace_function(std::nullptr_t) noexcept {}

    template <typename F, typename Target = std::decay_t<F>,
              typename = std::enable_if_t<!std::is_same_v<Target, inplace_function> &&
                                          std::is_invocable_r_v<R, Target&, Args...>>>
    inplace_function(F&& f) {  // NOLINT: implicit like std::function
        static_assert(sizeof(Target) <= Capacity, "the callable does not fit the in-place storage");
        static_assert(Alignment % alignof(Target) == 0, "the callable needs a stricter alignment");
        ::new (static_cast<void*>(storage_)) Target(std::forward<F>(f));
        invoke_ = [](void* storage, Args... args) -> R {
            return (*static_cast<Target*>(storage))(std::forward<Args>(args)...);
        };
        manage_ = [](void* destination, void* source, int op) {
            switch (op) {
                case destroy:
                    static_cast<Target*>(destination)->~Target();
                    break;
                case copy:
                    ::new (destination) Target(*static_cast<const Target*>(source));
                    break;
                case move:
                    ::new (destination) Target(std::move(*static_cast<Target*>(source)));
                    break;
                default:
                    break;
            }
        };
    }

    inplace_function(const inplace_function& other) {
        if (other.manage_ != nullptr)
            other.manage_(storage_, const_cast<unsigned char*>(other.storage_), copy);
        invoke_ = other.invoke_;
        manage_ = other.manage_;
    }
    inplace_function(inplace_function&& other) noexcept {
        if (other.manage_ != nullptr) other.manage_(storage_, other.storage_, move);
        invoke_ = other.invoke_;
        manage_ = other.manage_;
    }
    inplace_function& operator=(const inplace_function& other) {
        if (this != &other) {
            inplace_function copy_of(other);
            reset();
            *this = std::move(copy_of);
        }
        return *this;
    }
    inplace_function& operator=(inplace_function&& other) noexcept {
        if (this != &other) {
            reset();
            if (other.manage_ != nullptr) other.manage_(storage_, other.storage_, move);
            invoke_ = other.invoke_;
            manage_ = other.manage_;
        }
        return *this;
    }
    ~inplace_function() { reset(); }

    // Destroys the target; the function is empty afterwards.
    void reset() noexcept {
        if (manage_ != nullptr) manage_(storage_, nullptr, destroy);
        invoke_ = &empty_invoker;
        manage_ = nullptr;
    }

    R operator()(Args... args) const {
        return invoke_(const_cast<unsigned char*>(storage_), std::forward<Args>(args)...);
    }
    explicit operator bool() const noexcept { return manage_ != nullptr; }

private:
    static R empty_invoker(void*, Args...) { throw std::bad_function_call(); }

    invoke_type invoke_ = &empty_invoker;
    manage_type manage_ = nullptr;
    alignas(Alignment) unsigned char storage_[Capacity];
};

}  // namespace mvl
