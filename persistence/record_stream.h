// Stored records are read with the serialization primitives: they use the same encodings as the
// wire (little-endian u8, u16, u64; LEB128 varint32 / varint64; the booleans 4 false and 128 true;
// 32-byte ids; a varint64 length, then the bytes). What this file adds is what only the storage
// layer needs: an id kept as four 64-bit words, and length-prefixed bytes copied into any string.
// A record is viewed in place (the stream does not own its bytes) and a reader stops at the first
// error; a record larger than 4 GiB cannot be read (the stream counts 32 bits of bytes left).
#pragma once

#include <array>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <string_view>

#include "runtime/serialization/primitives.h"

namespace mvl::persistence {

using error_code = boost::system::error_code;
using record_stream = serialization::input_stream;

using serialization::read_bool;
using serialization::read_id;
using serialization::read_span;
using serialization::read_u16;
using serialization::read_u64;
using serialization::read_u8;
using serialization::read_varint32;
using serialization::read_varint64;
using serialization::unexpected_byte;
using serialization::unexpected_end;
using serialization::unsupported_type;

// Four little-endian 64-bit words, the first word first: the same 32 bytes as the wire's id.
using stored_id = std::array<std::uint64_t, 4>;

template <class String>
error_code read_bytes(record_stream& in, String& out) {
    std::string_view bytes;
    if (auto ec = read_span(in, bytes)) return ec;
    out.assign(bytes.data(), bytes.data() + bytes.size());
    return {};
}

}  // namespace mvl::persistence
