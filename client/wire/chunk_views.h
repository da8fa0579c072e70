// Numeric column chunks read in place: the same bytes as the chunks of column_chunk.h, with the
// offsets and values left where they were received, for a reader that keeps the received frame
// and copies every element once, straight to where it is handed back.
//
// - The vector of chunks and each chunk's two plain vectors are checked exactly as the copying
//   readers check them (read_count for the chunk count, read_plain_vector's limits for the
//   offset and value counts), so both readers accept and refuse the same inputs.
// - Views point into the stream's bytes and are valid while those bytes are; their elements need
//   not be aligned (load them with load_element).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/serialization/counted_vectors.h"

namespace mvl::protocol {

struct chunk_view {
    std::uint64_t leading = 0;
    std::uint64_t base_time_ms = 0;
    const std::uint8_t* offsets = nullptr;  // offset_count x 8 bytes
    std::uint32_t offset_count = 0;
    const std::uint8_t* values = nullptr;  // value_count x the value's size
    std::uint32_t value_count = 0;
};

template <class T>
T load_element(const std::uint8_t* elements, std::size_t i) noexcept {
    T v;
    std::memcpy(&v, elements + i * sizeof(T), sizeof(T));
    return v;
}

}  // namespace mvl::protocol

namespace mvl::serialization {

// A plain vector of `element_bytes` (8 or 16) elements, viewed: the limits of read_plain_vector.
inline error_code read_plain_view(input_stream& in, std::uint32_t element_bytes, const std::uint8_t*& at,
                                  std::uint32_t& count) {
    std::uint64_t n = 0;
    if (error_code ec = read_varint64(in, n)) return ec;
    const std::uint64_t limit = element_bytes == 8 ? (1ull << 29) : (1ull << 28);
    if (n >= limit || n * element_bytes > in.left) return unexpected_end();
    at = in.next;
    count = static_cast<std::uint32_t>(n);
    in.skip(static_cast<std::uint32_t>(n * element_bytes));
    return {};
}

// A vector of numeric chunks whose values take `value_bytes` (8 or 16) each. On failure the
// destination holds the chunks read before the failing one.
inline error_code read_chunk_views(input_stream& in, std::uint32_t value_bytes,
                                   std::vector<protocol::chunk_view>& destination) {
    destination.clear();
    std::uint64_t count = 0;
    if (error_code ec = read_count(in, count)) return ec;
    // Two varints and two counts at least per chunk, as the copying reader reserves.
    destination.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, in.left / 4)));
    for (std::uint64_t i = 0; i < count; ++i) {
        protocol::chunk_view v;
        error_code ec;
        read_next(ec, in, v.leading);
        read_next(ec, in, v.base_time_ms);
        read_next(ec, [&] { return read_plain_view(in, 8, v.offsets, v.offset_count); });
        read_next(ec, [&] { return read_plain_view(in, value_bytes, v.values, v.value_count); });
        if (ec) return ec;
        destination.push_back(v);
    }
    return {};
}

}  // namespace mvl::serialization
