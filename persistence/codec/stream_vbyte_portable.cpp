// Plain lane kernels: the reference that the SIMD kernels must match byte for byte.
#include <cstring>

#include "persistence/codec/stream_vbyte_lanes.h"

namespace mvl::codec::detail {
namespace {

// Encodes n numbers produced by `next(i)`.
template <class Next>
std::size_t encode_numbers(std::size_t n, std::uint8_t* control, std::uint8_t* data, Next next) noexcept {
    std::uint8_t* const start = data;
    for (std::size_t i = 0; i < n; i += 4) {
        // Starts at zero so that a short last group leaves its unused codes 0: with n = 5 the
        // second control byte has one code in bits 0-1 and zeros above. The SIMD kernels must give
        // the same padding.
        std::uint8_t key = 0;
        for (std::size_t k = 0; k < 4 && i + k < n; ++k) {
            const std::uint32_t x = next(i + k);
            const unsigned code = vlen_code(x);
            // A word of 300 needs two bytes, code 1; as the third of its group it adds 1 << 4 =
            // 0x10 to the key.
            key = static_cast<std::uint8_t>(key | code << (2 * k));
            data = put_word(data, x, code);
        }
        control[i / 4] = key;
    }
    return static_cast<std::size_t>(data - start);
}

// Subtraction wraps modulo 2^32, so falling words are still encoded correctly, just at greater
// length: 5 followed by 3 stores 5 and then 0xFFFFFFFE in four bytes.
std::size_t encode_differences(const std::uint32_t* words, std::size_t n, std::uint8_t* control,
                               std::uint8_t* data) noexcept {
    return encode_numbers(n, control, data,
                          [words](std::size_t i) { return i == 0 ? words[0] : words[i] - words[i - 1]; });
}

std::size_t encode_offsets(const std::uint32_t* words, std::size_t n, std::uint32_t minimum,
                           std::uint8_t* control, std::uint8_t* data) noexcept {
    return encode_numbers(n, control, data, [words, minimum](std::size_t i) { return words[i] - minimum; });
}

// The end pointer is unnamed because get_word reads exactly the bytes a code announces; the
// parameter is kept to fit the lane_kernels signature.
void decode_differences(const std::uint8_t* control, const std::uint8_t* data, const std::uint8_t*,
                        std::size_t n, std::uint32_t* words) noexcept {
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned code = code_at(control, i);
        previous += get_word(data, code);
        data += code + 1;
        words[i] = previous;
    }
}

void decode_offsets(const std::uint8_t* control, const std::uint8_t* data, const std::uint8_t*, std::size_t n,
                    std::uint32_t minimum, std::uint32_t* words) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned code = code_at(control, i);
        words[i] = minimum + get_word(data, code);
        data += code + 1;
    }
}

void fill_words(std::uint32_t* words, std::size_t n, std::uint32_t first, std::uint32_t step) noexcept {
    for (std::size_t i = 0; i < n; ++i, first += step) words[i] = first;
}

// Counting in unsigned numbers makes overflow well defined and lets a step be negative: first 9
// with step 2^64 - 7 gives 9, 2, -5.
void fill_values(std::int64_t* values, std::size_t n, std::uint64_t first, std::uint64_t step) noexcept {
    for (std::size_t i = 0; i < n; ++i, first += step) values[i] = static_cast<std::int64_t>(first);
}

// Both halves are joined as unsigned words, so a low word with its top bit set does not spill into
// the high half: 0xFFFFFFFF and 0xFFFFFFFB give -5.
void join_lanes(const std::uint32_t* high, const std::uint32_t* low, std::size_t n,
                std::int64_t* values) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        values[i] = static_cast<std::int64_t>(static_cast<std::uint64_t>(high[i]) << 32 | low[i]);
}

// The entries follow the field order of lane_kernels. The table has static storage, so the
// reference handed out by portable_lanes() stays valid.
constexpr lane_kernels portable{encode_differences, encode_offsets, decode_differences, decode_offsets,
                                fill_words,         fill_values,    join_lanes};

}  // namespace

const lane_kernels& portable_lanes() noexcept {
    return portable;
}

}  // namespace mvl::codec::detail
