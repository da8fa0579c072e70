// Column chunks: the per-piece column data that nodes send back for range reads and SELECT.
//
// - A numeric chunk is two varint64 fields (a leading number, the base time in milliseconds), a
//   plain vector of int64 offsets in nanoseconds, then a plain vector of values (double, int64
//   or timestamp). A plain vector is a varint64 count, then count x 8 (or x 16 for timestamps)
//   little-endian bytes copied in one block.
// - A byte-string chunk has the same three fields, then a varint64 value count n: n = all ones
//   announces the span form (a varint64 count m, then m length-prefixed byte strings, an empty
//   one standing for a null value); any other n is the optional form (n optional buffers, see
//   below). Every byte string is copied into the chunk's arena: spans never point into the
//   received bytes, which may be released as soon as decoding ends.
// - An optional buffer is a boolean marker, 0x80 for absent (nothing follows) or 0x04 for
//   present followed by a varint64 length and the bytes.
// - Which chunk kind a reply holds is known by the caller; nothing on the wire says it.
// - Counts never reserve more elements than the bytes left could encode, nor more memory than
//   about ten times those bytes (reservable_count); beyond that, containers grow as elements
//   are actually read, so a lying count costs at most what the input itself can fill (the rules
//   of counted_vectors.h).
// Readers return serialization errors and never read past the stream; only allocation throws.
// A decoded chunk is a plain value: one thread fills it, any thread may read it afterwards.
#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/memory/buffer.h"
#include "runtime/memory/buffer_arena.h"
#include "runtime/memory/shared_block.h"
#include "runtime/serialization/counted_vectors.h"
#include "runtime/time/time_point.h"

namespace mvl::protocol {

// From the scalable allocator, or carved from a reply's block (reply_block.h) for the offsets and
// values of a SELECT reply's chunks.
template <class T>
using scalable_vector = std::vector<T, mvl::block_allocator<T>>;

class reply_block;

// The fields every chunk carries ahead of its values, kept exactly as received: a leading number
// that the client does not interpret, the shard's base time in milliseconds, and per value its
// offset in nanoseconds from that base (value i lies at base + offsets[i]).
struct chunk_header {
    std::uint64_t leading = 0;
    std::uint64_t base_time_ms = 0;
    scalable_vector<std::int64_t> offsets;
};

template <class Value>
struct numeric_column_chunk : chunk_header {
    using value_type = Value;
    scalable_vector<Value> values;
};

using double_column_chunk = numeric_column_chunk<double>;
using int64_column_chunk = numeric_column_chunk<std::int64_t>;
using timestamp_column_chunk = numeric_column_chunk<mvl::timespec>;

// A view of one byte-string value; the null span (null, null) stands for an empty or absent one.
struct byte_span {
    const std::uint8_t* first = nullptr;
    const std::uint8_t* last = nullptr;

    std::size_t size() const noexcept { return static_cast<std::size_t>(last - first); }
    bool is_null() const noexcept { return first == nullptr; }
    std::string_view text() const noexcept { return {reinterpret_cast<const char*>(first), size()}; }
};

// Values point into the chunk's own arena, so they live as long as the chunk (moves included).
struct blob_column_chunk : chunk_header {
    scalable_vector<byte_span> values;
    mvl::buffer_arena arena;
};

using double_chunks = scalable_vector<double_column_chunk>;
using int64_chunks = scalable_vector<int64_column_chunk>;
using timestamp_chunks = scalable_vector<timestamp_column_chunk>;
using blob_chunks = scalable_vector<blob_column_chunk>;

}  // namespace mvl::protocol

namespace mvl::serialization {

// A varint64 length, then the bytes copied into `destination` in place (resized to the length),
// so every holder of a shared buffer sees the new bytes. A length past the input fails with
// "unexpected end", the length stays consumed and the buffer keeps its contents.
error_code read_buffer(input_stream& in, mvl::buffer& destination);

// The marker, then the bytes when present. A present value gets a fresh buffer installed before
// its bytes are read, so a failed read leaves an empty buffer, never the old one.
error_code read_optional_buffer(input_stream& in, std::shared_ptr<mvl::buffer>& destination);

// Elements of T read from bytes that may not be aligned for T, as a random-access iterator, so a
// vector can be assigned from them in one pass.
template <class T>
class unaligned_elements {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = T;

    unaligned_elements() noexcept = default;
    explicit unaligned_elements(const std::uint8_t* at) noexcept : at_(at) {}

    T operator*() const noexcept {
        T v;
        std::memcpy(&v, at_, sizeof(T));
        return v;
    }
    T operator[](difference_type n) const noexcept { return *(*this + n); }
    unaligned_elements& operator++() noexcept {
        at_ += sizeof(T);
        return *this;
    }
    unaligned_elements operator++(int) noexcept {
        unaligned_elements old = *this;
        ++*this;
        return old;
    }
    unaligned_elements& operator--() noexcept {
        at_ -= sizeof(T);
        return *this;
    }
    unaligned_elements operator--(int) noexcept {
        unaligned_elements old = *this;
        --*this;
        return old;
    }
    unaligned_elements& operator+=(difference_type n) noexcept {
        at_ += n * static_cast<difference_type>(sizeof(T));
        return *this;
    }
    unaligned_elements& operator-=(difference_type n) noexcept { return *this += -n; }
    friend unaligned_elements operator+(unaligned_elements i, difference_type n) noexcept { return i += n; }
    friend unaligned_elements operator+(difference_type n, unaligned_elements i) noexcept { return i += n; }
    friend unaligned_elements operator-(unaligned_elements i, difference_type n) noexcept { return i -= n; }
    friend difference_type operator-(const unaligned_elements& a, const unaligned_elements& b) noexcept {
        return (a.at_ - b.at_) / static_cast<difference_type>(sizeof(T));
    }
    friend auto operator<=>(const unaligned_elements&, const unaligned_elements&) = default;
    friend bool operator==(const unaligned_elements&, const unaligned_elements&) = default;

private:
    const std::uint8_t* at_ = nullptr;
};

// A plain vector: varint64 count, then count elements of 8 or 16 little-endian bytes in one
// block. The count must leave the byte total within 32 bits and within the input; on failure
// the count stays consumed and the vector is untouched.
template <class T, class Allocator>
error_code read_plain_vector(input_stream& in, std::vector<T, Allocator>& destination) {
    static_assert((sizeof(T) == 8 || sizeof(T) == 16) && std::is_trivially_copyable_v<T>);
    std::uint64_t count = 0;
    if (error_code ec = read_varint64(in, count)) return ec;
    constexpr std::uint64_t limit = sizeof(T) == 8 ? (1ull << 29) : (1ull << 28);
    if (count >= limit || count * sizeof(T) > in.left) return unexpected_end();
    const auto bytes = static_cast<std::uint32_t>(count * sizeof(T));
    // Straight from the received bytes: a resize would first zero every element it then copies.
    destination.assign(unaligned_elements<T>(in.next), unaligned_elements<T>(in.next + bytes));
    in.skip(bytes);
    return {};
}

// 8 little-endian bytes into a 64-bit field (unsigned, signed or double); the field is written
// only on success.
template <class T>
error_code read_le64(input_stream& in, T& field) noexcept {
    static_assert(sizeof(T) == 8 && std::is_trivially_copyable_v<T>);
    std::uint64_t raw = 0;
    if (error_code ec = read_u64(in, raw)) return ec;
    std::memcpy(&field, &raw, 8);
    return {};
}

// The chained forms used inside record readers: they run only while `ec` is clear.
template <class T>
void read_next_le64(error_code& ec, input_stream& in, T& field) noexcept {
    if (!ec) ec = read_le64(in, field);
}
inline void read_next_u8(error_code& ec, input_stream& in, std::uint8_t& field) noexcept {
    if (!ec) ec = read_u8(in, field);
}

error_code read_double_chunks(input_stream& in, protocol::double_chunks& destination);
error_code read_int64_chunks(input_stream& in, protocol::int64_chunks& destination);
error_code read_timestamp_chunks(input_stream& in, protocol::timestamp_chunks& destination);

// The same with the chunks' offsets and values carved from `block`.
error_code read_double_chunks(input_stream& in, protocol::double_chunks& destination,
                              protocol::reply_block& block);
error_code read_int64_chunks(input_stream& in, protocol::int64_chunks& destination,
                             protocol::reply_block& block);
error_code read_timestamp_chunks(input_stream& in, protocol::timestamp_chunks& destination,
                                 protocol::reply_block& block);

// Reads into the chunks the vector already holds (their arenas keep earlier bytes); with `block`
// their offsets are carved from it.
error_code read_blob_chunks(input_stream& in, protocol::blob_chunks& destination);
error_code read_blob_chunks(input_stream& in, protocol::blob_chunks& destination,
                            protocol::reply_block& block);
// All or nothing: the destination changes only when the whole vector decoded.
error_code read_blob_chunk_vector(input_stream& in, protocol::blob_chunks& destination);

}  // namespace mvl::serialization
