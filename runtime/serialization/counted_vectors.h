// Counted vectors: a varint64 count, then the elements, read without trusting the count.
//
// - The count is refused with "unexpected end" unless its high 32 bits are clear and it is at
//   most 10 times the bytes left; nothing is allocated before that check (read_count).
// - No more elements are reserved than the bytes left could encode at the element's smallest
//   wire size, nor more than about ten times those bytes of memory (reservable_count); further
//   elements are added as they are read, so a lying count costs at most what the input fills.
// - Elements already in the destination are read into (a variant element keeps its alternative
//   where its reader says so); those beyond the count are dropped first.
// - A failing element stops the read with its error. The vector then holds the elements before
//   it and the failing one as its reader left it (the fields read before the failure); nothing
//   after it is added. Nothing decoded is lost: callers that report partial records use those
//   fields, callers that want all or nothing discard the vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "runtime/serialization/primitives.h"

namespace mvl::serialization {

// The count of a vector, bounded before anything is allocated: high 32 bits clear and at most
// 10 elements per byte left. The count stays consumed when it is refused.
inline error_code read_count(input_stream& in, std::uint64_t& count) noexcept {
    std::uint64_t n = 0;
    if (error_code ec = read_varint64(in, n)) return ec;
    if ((n >> 32) != 0 || n > 10ull * in.left) return unexpected_end();
    count = n;
    return {};
}

// How many elements a count read from the input may reserve up front: no more than the bytes
// left could encode at `min_wire_bytes` each, and no more than ten times those bytes of memory
// at `element_bytes` each (the memory bound never drops below one element).
constexpr std::uint64_t reservable_count(std::uint64_t count, std::uint32_t left,
                                         std::uint32_t min_wire_bytes, std::size_t element_bytes) noexcept {
    const std::uint64_t by_wire = left / min_wire_bytes;
    std::uint64_t by_memory = 10ull * left / element_bytes;
    if (by_memory == 0) by_memory = 1;
    const std::uint64_t bound = by_wire < by_memory ? by_wire : by_memory;
    return count < bound ? count : bound;
}

// A counted vector read element by element with `read_element(in, element)`, under the rules
// above. An element type that takes at least `min_element_bytes` (non-zero) on the wire may
// reserve what reservable_count allows; with 0 nothing is reserved ahead of the elements.
template <class Container, class ElementReader>
error_code read_vector(input_stream& in, Container& destination, ElementReader&& read_element,
                       std::uint32_t min_element_bytes = 0) {
    std::uint64_t count = 0;
    if (error_code ec = read_count(in, count)) return ec;
    if (destination.size() > count) destination.resize(static_cast<std::size_t>(count));
    if (min_element_bytes != 0) {
        const std::uint64_t reservable =
            reservable_count(count, in.left, min_element_bytes, sizeof(typename Container::value_type));
        if (destination.capacity() < reservable) destination.reserve(static_cast<std::size_t>(reservable));
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        if (i == destination.size()) destination.emplace_back();
        if (error_code ec = read_element(in, destination[static_cast<std::size_t>(i)])) return ec;
    }
    return {};
}

// A counted vector of 16-byte plain records copied in one block; the whole block must be there.
template <class T>
error_code read_pod_vector(input_stream& in, std::vector<T>& destination) {
    static_assert(sizeof(T) == 16 && std::is_trivially_copyable_v<T>);
    input_stream probe = in;
    std::uint64_t count = 0;
    if (error_code ec = read_varint64(probe, count)) return ec;
    if (count > (UINT32_MAX / 16) || count * 16 > probe.left) return unexpected_end();
    const auto bytes = static_cast<std::uint32_t>(count * 16);
    destination.resize(static_cast<std::size_t>(count));
    if (bytes != 0) std::memcpy(destination.data(), probe.next, bytes);
    probe.skip(bytes);
    in = probe;
    return {};
}

}  // namespace mvl::serialization
