// The gather list of an outgoing message and the scratch cursor that writers fill.
//
// - A gather list is an ordered list of (pointer, length) pieces whose concatenation is the bytes
//   to send. Pieces point into the message's scratch buffer or at caller-owned bytes, which must
//   stay alive until the message has been sent or flattened.
// - append() ignores empty pieces and merges a piece that starts where the last one ends, so the
//   consecutive scratch writes of one message collapse into one piece.
// - Three storage forms share that rule: output_buffers (grows, 16 pieces inline),
//   static_output_buffers<N> (N pieces at most; one more throws std::bad_alloc) and
//   vector_output_buffers (a std::vector reserved per request).
// - write_cursor is the scratch being written: the next free byte and the bytes left. Writers do
//   not check room; callers size the scratch from the bound of the message or request first.
// One thread builds a message; nothing here is shared.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/container/small_vector.hpp>
#include <boost/container/static_vector.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "runtime/memory/short_copy.h"

namespace mvl::serialization {

using piece = boost::asio::const_buffer;

namespace detail {
template <class Storage>
struct fixed_capacity : std::false_type {};
template <class T, std::size_t N, class Options>
struct fixed_capacity<boost::container::static_vector<T, N, Options>> : std::true_type {};
}  // namespace detail

template <class Storage>
class basic_output_buffers {
public:
    using storage_type = Storage;
    using const_iterator = typename Storage::const_iterator;

    void append(const void* data, std::size_t length) {
        if (length == 0) return;
        if (!pieces_.empty()) {
            piece& last = pieces_.back();
            if (static_cast<const std::uint8_t*>(last.data()) + last.size() == data) {
                last = piece(last.data(), last.size() + length);
                return;
            }
        }
        if constexpr (detail::fixed_capacity<Storage>::value) {
            if (pieces_.size() == Storage::static_capacity) throw std::bad_alloc();
        }
        pieces_.emplace_back(data, length);
    }
    void append(piece p) { append(p.data(), p.size()); }

    // Copies every piece in order to consecutive bytes at `destination` (room for total_length()).
    void flatten(void* destination) const noexcept {
        auto* out = static_cast<std::uint8_t*>(destination);
        for (const piece& p : pieces_) {
            // Most pieces are a record's run of fields or a short payload.
            copy_short(out, p.data(), p.size());
            out += p.size();
        }
    }

    std::uint64_t total_length() const noexcept {
        std::uint64_t total = 0;
        for (const piece& p : pieces_) total += p.size();
        return total;
    }

    void reserve(std::size_t n) {
        if constexpr (requires(Storage & s) { s.reserve(n); }) pieces_.reserve(n);
    }
    void clear() noexcept { pieces_.clear(); }
    std::size_t size() const noexcept { return pieces_.size(); }
    bool empty() const noexcept { return pieces_.empty(); }
    const piece& operator[](std::size_t i) const noexcept { return pieces_[i]; }
    const_iterator begin() const noexcept { return pieces_.begin(); }
    const_iterator end() const noexcept { return pieces_.end(); }
    const Storage& pieces() const noexcept { return pieces_; }

private:
    Storage pieces_;
};

using output_buffers = basic_output_buffers<boost::container::small_vector<piece, 16>>;
template <std::size_t N>
using static_output_buffers = basic_output_buffers<boost::container::static_vector<piece, N>>;
using vector_output_buffers = basic_output_buffers<std::vector<piece>>;

// The scratch area being written: the next free byte and the count of bytes left in it.
struct write_cursor {
    std::uint8_t* next = nullptr;
    std::uint32_t left = 0;

    write_cursor() noexcept = default;
    write_cursor(void* data, std::size_t size) noexcept
        : next(static_cast<std::uint8_t*>(data)),
          left(size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(size)) {}

    // Publishes `width` bytes just written at `next` as a piece and moves past them. The count
    // stops at zero (a scratch beyond 4 GiB is counted as 4 GiB) but the pointer always moves by
    // the full width, so later writes never land on bytes already published.
    template <class Out>
    void commit(Out& out, std::size_t width) {
        out.append(next, width);
        next += width;
        left -= width > left ? left : static_cast<std::uint32_t>(width);
    }
};

}  // namespace mvl::serialization
