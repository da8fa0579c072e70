// Appends the primitives of stored records to a byte string: the writing side of
// record_stream.h (u8, u16, u64 little-endian; LEB128 varints; bool 4 / 128; id as four
// little-endian words; bytes as a varint64 length and the bytes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "persistence/record_stream.h"

namespace mvl::persistence {

inline void put_u8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }

inline void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

inline void put_u64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void put_varint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

inline void put_bool(std::string& out, bool v) { put_u8(out, v ? 128 : 4); }

inline void put_id(std::string& out, const stored_id& id) {
    for (std::uint64_t word : id) put_u64(out, word);
}

inline void put_bytes(std::string& out, std::string_view bytes) {
    put_varint(out, bytes.size());
    out.append(bytes);
}

}  // namespace mvl::persistence
