// A read-only view of values that lie a fixed number of bytes apart: a dense array (the stride is
// the element size) or one member of the caller's row records (the timestamp or the value of a
// point array), so that a push reads points where they are instead of copying them into columns.
//
// - The stride is in bytes and at least sizeof(T); element i is the T at first + i * stride.
// - dense() tells whether the values are one contiguous array, which may then be copied whole.
// Views only: the caller's records must outlive the view. Any thread.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>

#include "client/api.h"

namespace mvl::client {

template <class T>
class strided_span {
public:
    using value_type = T;

    strided_span() noexcept = default;
    strided_span(std::span<const T> values) noexcept  // NOLINT: a dense array is a view too
        : first_(reinterpret_cast<const std::byte*>(values.data())),
          stride_(sizeof(T)),
          size_(values.size()) {}
    strided_span(const T* first, std::size_t stride, std::size_t size) noexcept
        : first_(reinterpret_cast<const std::byte*>(first)), stride_(stride), size_(size) {}

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t size_bytes() const noexcept { return size_ * sizeof(T); }
    std::size_t stride() const noexcept { return stride_; }
    bool dense() const noexcept { return stride_ == sizeof(T); }
    const T& operator[](std::size_t i) const noexcept {
        return *reinterpret_cast<const T*>(first_ + i * stride_);
    }
    strided_span subspan(std::size_t first, std::size_t count) const noexcept {
        if (count == 0) return {nullptr, stride_, 0};
        return {&(*this)[first], stride_, count};
    }

    // The values one after another, as a dense array of them holds them: `out` takes size_bytes().
    void copy_to(void* out) const noexcept {
        if (size_ == 0) return;
        if (dense()) {
            std::memcpy(out, first_, size_bytes());
            return;
        }
        auto* at = static_cast<std::byte*>(out);
        const std::byte* from = first_;
        for (std::size_t i = 0; i < size_; ++i, at += sizeof(T), from += stride_)
            std::memcpy(at, from, sizeof(T));
    }

private:
    const std::byte* first_ = nullptr;
    std::size_t stride_ = sizeof(T);
    std::size_t size_ = 0;
};

// A pushed table's timestamps: dense, or every `row_stride` bytes when the rows are records (0:
// dense).
inline strided_span<mvl_timespec_t> timestamps_of(const mvl_exp_batch_push_table& table,
                                                  std::size_t row_stride) noexcept {
    return {table.timestamps, row_stride != 0 ? row_stride : sizeof(mvl_timespec_t), table.row_count};
}

}  // namespace mvl::client
