// Appends the primitives of stored records to a byte string, in the encodings of the wire (see
// record_stream.h). Only the writing form differs from the wire's writers: a stored record is
// one value that the store copies, so it is built in an owned std::string, not as a gather list
// that references the caller's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "persistence/record_stream.h"

namespace mvl::persistence {

inline void put_u8(std::string& out, std::uint8_t v) {
    out.push_back(static_cast<char>(v));
}

inline void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

inline void put_u64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void put_varint(std::string& out, std::uint64_t v) {
    std::uint8_t bytes[10];
    out.append(reinterpret_cast<const char*>(bytes), serialization::encode_varint(bytes, v));
}

inline void put_bool(std::string& out, bool v) {
    put_u8(out, v ? serialization::wire_true : serialization::wire_false);
}

inline void put_id(std::string& out, const stored_id& id) {
    for (std::uint64_t word : id) put_u64(out, word);
}

inline void put_bytes(std::string& out, std::string_view bytes) {
    put_varint(out, bytes.size());
    out.append(bytes);
}

}  // namespace mvl::persistence
