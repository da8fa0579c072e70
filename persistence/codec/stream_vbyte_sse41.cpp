// SSE4.1 lane kernels. Each function carries its own target attribute so that the rest of the
// program stays baseline x86-64; they run only after the processor has reported SSE4.1.
#include <cpuid.h>
#include <immintrin.h>

#include <array>

#include "persistence/codec/stream_vbyte_lanes.h"

#define MVL_SSE41 __attribute__((target("sse4.1")))

namespace mvl::codec::detail {
namespace {

using mask_table = std::array<std::array<std::uint8_t, 16>, 256>;

// For control byte c: the shuffle that spreads the packed data bytes of four words into four
// 32-bit lanes (0xFF clears a byte).
alignas(16) constexpr mask_table decode_shuffles = [] {
    mask_table table{};
    for (unsigned c = 0; c < 256; ++c) {
        // Position in the packed data. For c = 0x01 the lengths are 2, 1, 1, 1: word 0 takes bytes
        // 0 and 1, the others bytes 2, 3 and 4, and source ends at 5, the value of
        // control_lengths[1].
        unsigned source = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned length = code_length(c >> (2 * k));
            for (unsigned b = 0; b < 4; ++b)
                table[c][4 * k + b] = b < length ? static_cast<std::uint8_t>(source + b) : 0xFF;
            source += length;
        }
    }
    return table;
}();

// For control byte c: the shuffle that packs the significant bytes of four words together.
alignas(16) constexpr mask_table encode_shuffles = [] {
    mask_table table{};
    for (auto& row : table) row.fill(0xFF);
    for (unsigned c = 0; c < 256; ++c) {
        // The inverse of the decode table. For c = 0x01 the row begins 0, 1, 4, 8, 12; the
        // remaining entries keep 0xFF and give zero bytes.
        unsigned target = 0;
        for (unsigned k = 0; k < 4; ++k)
            for (unsigned b = 0; b < code_length(c >> (2 * k)); ++b)
                table[c][target++] = static_cast<std::uint8_t>(4 * k + b);
    }
    return table;
}();

MVL_SSE41 inline __m128i load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
MVL_SSE41 inline void store(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// Two control bytes of eight words: bytes that are not zero become 1, each 16-bit half of a
// word saturates to 0, 1 or 255, and the sign bits of the biased halves are the length codes.
MVL_SSE41 inline unsigned control_of(__m128i r0, __m128i r1) {
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i gather_bits = _mm_set1_epi16(0x7F00);
    // For the word 0x00012345 the low half becomes 0x0101 and saturates to 255, while the high
    // half becomes 0x0001 and stays 1. Together they form the 16-bit value 0x01FF.
    __m128i packed = _mm_packus_epi16(_mm_min_epu8(ones, r0), _mm_min_epu8(ones, r1));
    // Needed for three-byte words: 0x01FF is cut to 0x0101, and adding 0x7F00 gives 0x8001, whose
    // two sign bits read as code 2. Uncut, the sum 0x80FF would read as code 3. Four-byte words
    // have 0xFF in the upper byte, are negative as signed numbers and pass unchanged.
    packed = _mm_min_epi16(packed, ones);
    // The addition must saturate: a four-byte word with 0xFF00 here becomes 0xFFFF, code 3, where
    // a wrapping sum would lose the top bit.
    packed = _mm_adds_epu16(packed, gather_bits);
    return static_cast<unsigned>(_mm_movemask_epi8(packed));
}

// Stores 16 bytes but advances by the group's real length, 4 to 16, so the next group overwrites
// the surplus. Up to word i at most 4 * i bytes have been used, which keeps the store within the 4
// * n bytes that the caller provides.
MVL_SSE41 inline std::uint8_t* put_group(std::uint8_t* data, __m128i words, unsigned key) {
    store(data, _mm_shuffle_epi8(words, load(encode_shuffles[key].data())));
    return data + control_lengths[key];
}

template <bool differences>
MVL_SSE41 std::size_t encode_lane(const std::uint32_t* words, std::size_t n, std::uint32_t minimum,
                                  std::uint8_t* control, std::uint8_t* data) {
    std::uint8_t* const start = data;
    const __m128i base = _mm_set1_epi32(static_cast<int>(minimum));
    __m128i previous = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i r0 = load(words + i);
        __m128i r1 = load(words + i + 4);
        if constexpr (differences) {
            // The alignr call yields the last word of `previous` followed by the first three of
            // r0, so each word has its predecessor subtracted. d1 needs r0 still as loaded, which
            // is why r0 is replaced only after both differences are taken.
            const __m128i d0 = _mm_sub_epi32(r0, _mm_alignr_epi8(r0, previous, 12));
            const __m128i d1 = _mm_sub_epi32(r1, _mm_alignr_epi8(r1, r0, 12));
            previous = r1;
            r0 = d0;
            r1 = d1;
        } else {
            r0 = _mm_sub_epi32(r0, base);
            r1 = _mm_sub_epi32(r1, base);
        }
        const unsigned keys = control_of(r0, r1);
        control[i / 4] = static_cast<std::uint8_t>(keys);
        control[i / 4 + 1] = static_cast<std::uint8_t>(keys >> 8);
        data = put_group(data, r0, keys & 0xFF);
        data = put_group(data, r1, keys >> 8);
    }
    // Up to seven words are left, so this can run twice. i is a multiple of 8 here, which keeps i
    // / 4 on the next unused control byte.
    for (; i < n; i += 4) {
        std::uint8_t key = 0;
        for (std::size_t k = 0; k < 4 && i + k < n; ++k) {
            const std::size_t j = i + k;
            const std::uint32_t x = differences ? words[j] - (j == 0 ? 0 : words[j - 1]) : words[j] - minimum;
            const unsigned code = vlen_code(x);
            key = static_cast<std::uint8_t>(key | code << (2 * k));
            data = put_word(data, x, code);
        }
        control[i / 4] = key;
    }
    return static_cast<std::size_t>(data - start);
}

MVL_SSE41 std::size_t encode_differences(const std::uint32_t* words, std::size_t n, std::uint8_t* control,
                                         std::uint8_t* data) {
    return encode_lane<true>(words, n, 0, control, data);
}

MVL_SSE41 std::size_t encode_offsets(const std::uint32_t* words, std::size_t n, std::uint32_t minimum,
                                     std::uint8_t* control, std::uint8_t* data) {
    return encode_lane<false>(words, n, minimum, control, data);
}

template <bool differences>
MVL_SSE41 inline __m128i decode_group(const std::uint8_t*& data, unsigned key, __m128i& carry) {
    // Reads 16 bytes even if the group occupies 4, so the caller must have checked that many
    // before data_end.
    __m128i v = _mm_shuffle_epi8(load(data), load(decode_shuffles[key].data()));
    data += control_lengths[key];
    if constexpr (differences) {
        // Prefix sum in two steps: a, b, c, d becomes a, a+b, b+c, c+d and then a, a+b, a+b+c,
        // a+b+c+d. Adding carry, the last word of the group before in all four lanes, continues
        // the sum across groups.
        v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi32(v, carry);
        carry = _mm_shuffle_epi32(v, 0xFF);
        return v;
    } else {
        return _mm_add_epi32(v, carry);
    }
}

// Each 16-byte load must end at or before data_end: 32 words a step while 128 bytes remain,
// then 4 words a step while 16 remain, then word by word.
template <bool differences>
MVL_SSE41 void decode_lane(const std::uint8_t* control, const std::uint8_t* data,
                           const std::uint8_t* data_end, std::size_t n, std::uint32_t minimum,
                           std::uint32_t* words) {
    // For differences carry is the running last word and starts at 0; for offsets it holds the
    // minimum and does not change.
    __m128i carry = _mm_set1_epi32(differences ? 0 : static_cast<int>(minimum));
    std::size_t i = 0;
    // Eight groups use at most 16 bytes each, so one check of 128 bytes covers all eight loads.
    while (i + 32 <= n && data_end - data >= 128) {
        for (int step = 0; step < 8; ++step, i += 4)
            store(words + i, decode_group<differences>(data, control[i / 4], carry));
    }
    while (i + 4 <= n && data_end - data >= 16) {
        store(words + i, decode_group<differences>(data, control[i / 4], carry));
        i += 4;
    }
    // Resumes the scalar sum from the last word stored. Up to 15 words can remain, not just 3,
    // because short codes can leave many words in fewer than 16 bytes.
    std::uint32_t previous = differences && i > 0 ? words[i - 1] : 0;
    for (; i < n; ++i) {
        const unsigned code = code_at(control, i);
        const std::uint32_t x = get_word(data, code);
        data += code + 1;
        if constexpr (differences) {
            previous += x;
            words[i] = previous;
        } else {
            words[i] = minimum + x;
        }
    }
}

MVL_SSE41 void decode_differences(const std::uint8_t* control, const std::uint8_t* data,
                                  const std::uint8_t* data_end, std::size_t n, std::uint32_t* words) {
    decode_lane<true>(control, data, data_end, n, 0, words);
}

MVL_SSE41 void decode_offsets(const std::uint8_t* control, const std::uint8_t* data,
                              const std::uint8_t* data_end, std::size_t n, std::uint32_t minimum,
                              std::uint32_t* words) {
    decode_lane<false>(control, data, data_end, n, minimum, words);
}

MVL_SSE41 void fill_words(std::uint32_t* words, std::size_t n, std::uint32_t first, std::uint32_t step) {
    std::size_t i = 0;
    if (n > 15) {
        const int s = static_cast<int>(step);
        // The four lanes start at first, first + step, first + 2 * step and first + 3 * step, and
        // each store then moves all of them on by 4 * step.
        __m128i v = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(first)),
                                  _mm_mullo_epi32(_mm_set1_epi32(s), _mm_setr_epi32(0, 1, 2, 3)));
        const __m128i increment = _mm_set1_epi32(static_cast<int>(step * 4));
        for (; i + 16 <= n; i += 16) {
            for (int k = 0; k < 4; ++k) {
                store(words + i + 4 * k, v);
                v = _mm_add_epi32(v, increment);
            }
        }
        // Moves first to the first unwritten word for the scalar tail: with n = 18 the tail starts
        // at first + 16 * step.
        first += static_cast<std::uint32_t>(i) * step;
    }
    for (; i < n; ++i, first += step) words[i] = first;
}

MVL_SSE41 void fill_values(std::int64_t* values, std::size_t n, std::uint64_t first, std::uint64_t step) {
    std::size_t i = 0;
    if (n > 15) {
        // The arguments go from the high lane to the low one, so `first` lands in the lower lane
        // and is stored first.
        __m128i v = _mm_set_epi64x(static_cast<long long>(first + step), static_cast<long long>(first));
        const __m128i increment = _mm_set1_epi64x(static_cast<long long>(step * 2));
        for (; i + 16 <= n; i += 16) {
            for (int k = 0; k < 8; ++k) {
                store(values + i + 2 * k, v);
                v = _mm_add_epi64(v, increment);
            }
        }
        first += static_cast<std::uint64_t>(i) * step;
    }
    for (; i < n; ++i, first += step) values[i] = static_cast<std::int64_t>(first);
}

MVL_SSE41 void join_lanes(const std::uint32_t* high, const std::uint32_t* low, std::size_t n,
                          std::int64_t* values) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i h = load(high + i);
        const __m128i l = load(low + i);
        // Interleaving gives l0, h0, l1, h1, which read as little-endian 64-bit numbers are h0 <<
        // 32 | l0 and its successor. The low lane must therefore be the first argument.
        store(values + i, _mm_unpacklo_epi32(l, h));
        store(values + i + 2, _mm_unpackhi_epi32(l, h));
    }
    for (; i < n; ++i)
        values[i] = static_cast<std::int64_t>(static_cast<std::uint64_t>(high[i]) << 32 | low[i]);
}

constexpr lane_kernels sse41{encode_differences, encode_offsets, decode_differences, decode_offsets,
                             fill_words,         fill_values,    join_lanes};

// CPUID leaf 1, ECX bit 19.
bool processor_has_sse41() noexcept {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // A return of 0 means the processor does not offer this leaf; it then counts as having no
    // SSE4.1.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ecx & bit_SSE4_1) != 0;
}

}  // namespace

const lane_kernels* sse41_lanes() noexcept {
    // The processor is asked once, on the first call; initialization of a local static is
    // thread-safe, and later calls reuse the answer.
    static const bool available = processor_has_sse41();
    return available ? &sse41 : nullptr;
}

}  // namespace mvl::codec::detail
