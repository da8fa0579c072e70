// The stand-in's reading of a counted raw array: a varint count, then that many elements' bytes
// (little-endian, as the sender's memory holds them). A count beyond the bytes left is a
// serialization error, before anything is allocated.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/serialization/counted_vectors.h"
#include "runtime/serialization/primitives.h"

namespace mvl::testing {

template <class T>
serialization::error_code read_raw_list(serialization::input_stream& in, std::vector<T>& out) {
    std::uint64_t count = 0;
    if (serialization::error_code ec = serialization::read_count(in, count)) return ec;
    if (count > in.left / sizeof(T))
        return serialization::make_error(serialization::serialization_error::unexpected_end);
    out.resize(static_cast<std::size_t>(count));
    const auto bytes = static_cast<std::uint32_t>(count * sizeof(T));
    if (bytes != 0) std::memcpy(out.data(), in.next, bytes);
    in.skip(bytes);
    return {};
}

}  // namespace mvl::testing
