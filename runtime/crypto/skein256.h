// Skein-256 (Skein 1.3): Threefish-256 in UBI chaining mode with a configuration block and an
// output transform; no key, no personalisation, no tree mode. With 256 output bits the digest
// is the standard Skein-256-256 digest of the input.
//
// The state is a plain value: one state per thread at a time; nothing is shared between states.
// init, update and final return 0 (they have no failure path).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace mvl::util::skein256 {

inline constexpr std::size_t block_bytes = 32;

struct state {
    std::uint32_t output_bits{0};
    std::uint32_t buffered{0};             // bytes in block, 0 to 32
    std::array<std::uint64_t, 2> tweak{};  // byte position; level, type, First and Final flags
    std::array<std::uint64_t, 4> chain{};
    std::array<std::uint8_t, block_bytes> block{};
};

// Starts a hash of output_bits bits (the library always asks for 256).
int init(state& s, std::uint32_t output_bits) noexcept;
// Appends bytes; the last block, even when full, waits for final so it can carry the Final flag.
int update(state& s, const void* bytes, std::size_t length) noexcept;
// Writes (output_bits + 7) / 8 bytes to out.
int final(state& s, std::uint8_t* out) noexcept;

// One-shot Skein-256-256 digest.
std::array<std::uint8_t, 32> digest(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace mvl::util::skein256
