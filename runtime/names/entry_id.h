// The 32-byte ring id of an entry: the Skein-256-256 digest of exactly the given bytes.
//
// Callers that hash a name pass its length plus one, so that the terminating NUL is hashed too
// (an empty name hashes the single NUL byte). Pure function, no failure path, any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace mvl::chord {

using entry_id = std::array<std::uint8_t, 32>;

entry_id make_id(const void* bytes, std::size_t count) noexcept;

// The four 64-bit little-endian words of the id, the word at the highest address first, each in
// lower-case hexadecimal without leading zeros, joined by "-" (the form log texts show).
std::string id_to_string(const entry_id& id);

}  // namespace mvl::chord
