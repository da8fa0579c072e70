// Lane kernels of the int64 codec: Stream VByte encode and decode of 32-bit lanes, and the
// fills and joins around them. One set per instruction set; all sets give identical bytes.
//
// Stream VByte: a two-bit code per word (byte count - 1), four codes per control byte, first
// word in bits 0-1; the data bytes of each word follow in order, little-endian.
// Decoders are called only after the caller has checked that the data of all n codes lies
// before `data_end`; they never read at or past `data_end`.
// Encoders may store up to 4 * n bytes from `data` (SIMD stores), whatever they return.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mvl::codec::detail {

struct lane_kernels {
    // Data of the differences w[i] - w[i-1] (w[-1] = 0); returns the data length.
    std::size_t (*encode_differences)(const std::uint32_t* words, std::size_t n, std::uint8_t* control,
                                      std::uint8_t* data);
    // Data of the offsets w[i] - minimum; returns the data length.
    std::size_t (*encode_offsets)(const std::uint32_t* words, std::size_t n, std::uint32_t minimum,
                                  std::uint8_t* control, std::uint8_t* data);
    void (*decode_differences)(const std::uint8_t* control, const std::uint8_t* data,
                               const std::uint8_t* data_end, std::size_t n, std::uint32_t* words);
    void (*decode_offsets)(const std::uint8_t* control, const std::uint8_t* data,
                           const std::uint8_t* data_end, std::size_t n, std::uint32_t minimum,
                           std::uint32_t* words);
    // words[i] = first + i * step (mod 2^32).
    void (*fill_words)(std::uint32_t* words, std::size_t n, std::uint32_t first, std::uint32_t step);
    // values[i] = first + i * step (mod 2^64).
    void (*fill_values)(std::int64_t* values, std::size_t n, std::uint64_t first, std::uint64_t step);
    // values[i] = high[i] << 32 | low[i].
    void (*join_lanes)(const std::uint32_t* high, const std::uint32_t* low, std::size_t n,
                       std::int64_t* values);
};

const lane_kernels& portable_lanes() noexcept;
const lane_kernels* sse41_lanes() noexcept;  // null without SSE4.1

// Byte count of a code, and of the four codes of a control byte.
constexpr std::uint8_t code_length(unsigned code) noexcept {
    return static_cast<std::uint8_t>((code & 3) + 1);
}

inline constexpr std::array<std::uint8_t, 256> control_lengths = [] {
    std::array<std::uint8_t, 256> lengths{};
    for (unsigned c = 0; c < 256; ++c)
        lengths[c] = static_cast<std::uint8_t>(code_length(c) + code_length(c >> 2) + code_length(c >> 4) +
                                               code_length(c >> 6));
    return lengths;
}();

constexpr unsigned vlen_code(std::uint32_t x) noexcept {
    return x < (1u << 8) ? 0 : x < (1u << 16) ? 1 : x < (1u << 24) ? 2 : 3;
}

inline std::uint8_t* put_word(std::uint8_t* data, std::uint32_t x, unsigned code) noexcept {
    for (unsigned b = 0; b <= code; ++b) data[b] = static_cast<std::uint8_t>(x >> (8 * b));
    return data + code + 1;
}

inline std::uint32_t get_word(const std::uint8_t* data, unsigned code) noexcept {
    std::uint32_t x = 0;
    for (unsigned b = 0; b <= code; ++b) x |= static_cast<std::uint32_t>(data[b]) << (8 * b);
    return x;
}

inline unsigned code_at(const std::uint8_t* control, std::size_t i) noexcept {
    return (control[i / 4] >> (2 * (i % 4))) & 3;
}

// Data length of the first n codes of `control`; codes past n in the last byte are ignored.
inline std::size_t data_length(const std::uint8_t* control, std::size_t n) noexcept {
    std::size_t total = 0;
    const std::size_t full = n / 4;
    std::size_t i = 0;
    // Eight control bytes at a time: each code adds its value plus one, so the length of 32 codes
    // is 32 plus the sum of their 2-bit fields, summed in the word (pairs, nibbles, bytes).
    for (; i + 8 <= full; i += 8) {
        std::uint64_t x;
        std::memcpy(&x, control + i, 8);
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x & 0x0F0F0F0F0F0F0F0Full) + ((x >> 4) & 0x0F0F0F0F0F0F0F0Full);
        total += 32 + ((x * 0x0101010101010101ull) >> 56);
    }
    for (; i < full; ++i) total += control_lengths[control[i]];
    for (std::size_t k = 0; k < n % 4; ++k) total += code_length(control[full] >> (2 * k));
    return total;
}

}  // namespace mvl::codec::detail
