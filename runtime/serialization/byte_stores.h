// Stores at a raw pointer, for writers of whole records: each puts its field's wire bytes at
// `at` and returns the byte after them. A record writer stores its fixed fields in one run and
// publishes the run as one piece, instead of committing every field to the gather list; the
// caller sized the scratch, as for every writer.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/serialization/primitives.h"

namespace mvl::serialization {

inline std::uint8_t* store_u8(std::uint8_t* at, std::uint8_t value) noexcept {
    *at = value;
    return at + 1;
}

inline std::uint8_t* store_u16(std::uint8_t* at, std::uint16_t value) noexcept {
    std::memcpy(at, &value, 2);  // the wire is little-endian, as this processor is
    return at + 2;
}

inline std::uint8_t* store_id(std::uint8_t* at, const void* id32) noexcept {
    std::memcpy(at, id32, 32);
    return at + 32;
}

inline std::uint8_t* store_varint(std::uint8_t* at, std::uint64_t value) noexcept {
    return at + encode_varint(at, value);
}

// Publishes the bytes stored from the cursor up to `end` as one piece.
template <class Out>
void commit_stored(Out& out, write_cursor& cur, const std::uint8_t* end) {
    cur.commit(out, static_cast<std::size_t>(end - cur.next));
}

}  // namespace mvl::serialization
