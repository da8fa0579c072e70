#include "runtime/serialization/varint_batch.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <bit>
#include <cstring>

// Functions built for BMI2 run only after the processor has reported it; the rest of the program
// stays baseline x86-64.
#define MVL_BMI2 __attribute__((target("bmi2")))

namespace mvl::serialization {
namespace {

// Bytes scanned for last bytes at once, and the readable bytes a block needs past its start:
// a varint starting in the block's last byte is loaded ten bytes wide.
constexpr std::uint32_t block_bytes = 64;
constexpr std::uint32_t block_reach = block_bytes + 16;

std::uint64_t load_word(const std::uint8_t* p) noexcept {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// One bit per byte of the block, set where the byte has its high bit clear (a varint's last).
[[gnu::always_inline]] inline std::uint64_t last_byte_mask(const std::uint8_t* p) noexcept {
    std::uint64_t high_bits = 0;
    for (std::uint32_t i = 0; i < block_bytes / 16; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        high_bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(bytes))} << (16 * i);
    }
    return ~high_bits;
}

// The value of the varint of `length` bytes (1 to 10) at `p`, with ten bytes readable there.
std::uint64_t decode_known_length(const std::uint8_t* p, std::uint32_t length) noexcept {
    const std::uint32_t low_bytes = length < 8 ? length : 8;
    const std::uint64_t low = load_word(p) & (~std::uint64_t{0} >> (64 - 8 * low_bytes));
    const std::uint64_t ninth = std::uint64_t{0} - std::uint64_t{length > 8};
    const std::uint64_t tenth = std::uint64_t{0} - std::uint64_t{length > 9};
    return pack_varint_groups(low) | ((std::uint64_t{p[8]} & 0x7F) << 56 & ninth) |
           (std::uint64_t{p[9]} << 63 & tenth);
}

// The same with BMI2: the bytes up to the last kept, their 7-bit groups gathered in one step;
// bytes 9 and 10 give bits 56 to 63.
MVL_BMI2 std::uint64_t decode_known_length_bmi2(const std::uint8_t* p, std::uint32_t length) noexcept {
    std::uint16_t high;
    std::memcpy(&high, p + 8, 2);
    const std::uint32_t high_bits = length > 8 ? 8 * (length - 8) : 0;
    return _pext_u64(_bzhi_u64(load_word(p), 8 * length), 0x7F7F7F7F7F7F7F7Full) |
           std::uint64_t{_pext_u32(_bzhi_u32(high, high_bits), 0x17F)} << 56;
}

// Decodes the varints ending in the block at the stream into `out`, at most `room` of them
// when `Bounded` (otherwise the caller left room for a whole block's 64); returns how many and
// consumes them. A block without a last byte, or with a varint longer than ten bytes, stops the
// run early; the reader of single varints then reports it.
template <bool Bounded, class Decode>
[[gnu::always_inline]] inline std::size_t decode_block(input_stream& in, std::uint64_t* out, std::size_t room,
                                                       Decode decode) noexcept {
    std::uint64_t mask = last_byte_mask(in.next);
    std::uint32_t start = 0;
    std::size_t n = 0;
    while (mask != 0) {
        if constexpr (Bounded) {
            if (n == room) break;
        }
        const auto last = static_cast<std::uint32_t>(std::countr_zero(mask));
        const std::uint32_t length = last - start + 1;
        if (length > 10) break;
        out[n++] = decode(in.next + start, length);
        start = last + 1;
        mask &= mask - 1;
    }
    in.skip(start);
    return n;
}

// Whole blocks while the input holds them, the last values one at a time. The decodes in a block
// depend on its mask alone, not on each other's lengths.
template <class Decode>
[[gnu::always_inline]] inline error_code read_run(input_stream& in, std::uint64_t* out, std::size_t count,
                                                  Decode decode) noexcept {
    input_stream probe = in;
    std::size_t i = 0;
    while (probe.left >= block_reach && count - i >= block_bytes) {
        const std::size_t n = decode_block<false>(probe, out + i, block_bytes, decode);
        if (n == 0) break;
        i += n;
    }
    while (probe.left >= block_reach && i < count) {
        const std::size_t n = decode_block<true>(probe, out + i, count - i, decode);
        if (n == 0) break;
        i += n;
    }
    for (; i < count; ++i) {
        if (error_code ec = read_varint64(probe, out[i])) return ec;
    }
    in = probe;
    return {};
}

error_code read_run_baseline(input_stream& in, std::uint64_t* out, std::size_t count) noexcept {
    return read_run(in, out, count, decode_known_length);
}

MVL_BMI2 error_code read_run_bmi2(input_stream& in, std::uint64_t* out, std::size_t count) noexcept {
    return read_run(in, out, count, [](const std::uint8_t* p, std::uint32_t length) MVL_BMI2 {
        return decode_known_length_bmi2(p, length);
    });
}

// BMI2's bit gathering is microcoded, many times slower than the baseline, on AMD processors
// before Zen 3 (families 15h and 17h).
bool has_fast_bmi2() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2") && !__builtin_cpu_is("amdfam15h") && !__builtin_cpu_is("amdfam17h");
}

}  // namespace

varint_run_reader baseline_varint_reader() noexcept {
    return read_run_baseline;
}

varint_run_reader bmi2_varint_reader() noexcept {
    static const bool fast = has_fast_bmi2();
    return fast ? read_run_bmi2 : nullptr;
}

error_code read_varints(input_stream& in, std::uint64_t* out, std::size_t count) noexcept {
    static const varint_run_reader chosen =
        bmi2_varint_reader() ? bmi2_varint_reader() : baseline_varint_reader();
    return chosen(in, out, count);
}

}  // namespace mvl::serialization
