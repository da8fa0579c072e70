// Integer and timestamp column codec: one compact block for an array of signed 64-bit values.
//
// Block kinds (little-endian throughout), told apart by bit 7 of the first byte:
// - progression: 0x80, two code bytes, then first value, step and count, each as a low and a
//   high 32-bit half in 1-4 bytes (the count's high half always one byte);
// - two lanes: the high halves of all values, then the low halves, each lane in one of three
//   forms: constant (0x40: first word, step, count), differences (0x20: Stream VByte of
//   w[i] - w[i-1] from 0) or minimum (0x01: code of the minimum, Stream VByte control bytes,
//   the minimum, then the offsets w[i] - minimum).
// A block does not hold its own length; the record around it does, and the value count comes
// from the caller. The decoder checks every count and length against the block's bytes and the
// caller's count: a malformed block is a serialization error, never a read past the block or
// a write past the output.
//
// Two kernel sets (plain and SSE4.1) produce and accept the same bytes; one is chosen once, at
// first use, from the processor's features. All functions are reentrant.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>

namespace mvl::codec {

inline constexpr std::uint8_t progression_block = 0x80;
inline constexpr std::uint8_t constant_lane = 0x40;
inline constexpr std::uint8_t difference_lane = 0x20;
inline constexpr std::uint8_t minimum_lane = 0x01;

struct int64_analysis {
    std::uint64_t step = 0;
    std::uint32_t high_parameter = 0;
    std::uint32_t low_parameter = 0;
    std::uint8_t progression = 0;  // progression_block or 0
    std::uint8_t high_mode = 0;
    std::uint8_t low_mode = 0;
};

// The analysis of an arithmetic progression, and that of two lanes in their forms.
constexpr int64_analysis progression_analysis(std::uint64_t step) noexcept {
    int64_analysis a;
    a.progression = progression_block;
    a.step = step;
    return a;
}
constexpr int64_analysis lanes_analysis(std::uint8_t high_mode, std::uint32_t high_parameter,
                                        std::uint8_t low_mode, std::uint32_t low_parameter) noexcept {
    int64_analysis a;
    a.high_mode = high_mode;
    a.high_parameter = high_parameter;
    a.low_mode = low_mode;
    a.low_parameter = low_parameter;
    return a;
}

// Room that encode_int64 may use for n values (its SIMD stores stay inside this bound).
constexpr std::size_t int64_block_bound(std::size_t n) noexcept {
    const std::size_t lanes = 2 * (6 + (n + 3) / 4 + 4 * n);
    return lanes > 24 ? lanes : 24;
}

// Fills `scratch` (2n words: high lane, then low lane) and classifies the array; n >= 1.
int64_analysis analyze_int64(const std::int64_t* values, std::size_t n, std::uint32_t* scratch) noexcept;

// Encodes in_bytes / 8 values (at least one) into `out`, which holds int64_block_bound(n)
// bytes; returns the block's length.
std::size_t encode_int64(std::uint8_t* out, const std::int64_t* in, std::size_t in_bytes);

// Decodes exactly out_bytes / 8 values from the block_size bytes at `block`. An output of
// 0 bytes reads nothing. On error the output may hold partial values.
boost::system::error_code decode_int64(const std::uint8_t* block, std::size_t block_size, std::int64_t* out,
                                       std::size_t out_bytes);

// Checks, without decoding, that a block can hold exactly n values: its stored counts equal n
// and each Stream VByte lane's control and data bytes lie inside the block. A reader calls it
// before sizing the output from a count it was given.
boost::system::error_code check_int64_block(const std::uint8_t* block, std::size_t block_size, std::size_t n);

// Inclusive running sum modulo 2^32, in place.
void prefix_sum(std::uint32_t* words, std::size_t count) noexcept;

using int64_encoder = std::size_t (*)(std::uint8_t* out, const std::int64_t* in, std::size_t in_bytes);
using int64_decoder = boost::system::error_code (*)(const std::uint8_t* block, std::size_t block_size,
                                                    std::int64_t* out, std::size_t out_bytes);

struct int64_kernels {
    const char* name;
    int64_encoder encode;
    int64_decoder decode;
};

// The pair every encode_int64 / decode_int64 goes through, chosen once (thread-safe).
const int64_kernels& select_kernels() noexcept;
const int64_kernels& portable_kernels() noexcept;
// Null when the processor lacks SSE4.1.
const int64_kernels* sse41_kernels() noexcept;

}  // namespace mvl::codec
