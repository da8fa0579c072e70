/*
 * Classifies an array of 64-bit integers either as one arithmetic progression or as two 32-bit
 * lanes, and leaves the split halves in scratch for the block writer. The first two values set the
 * reference differences, a vector loop folds four values at a time into OR and minimum
 * accumulators, and a scalar loop finishes the remainder on the same summaries. The verdict is
 * read once, after the last value. It has to match analyze_int64 field for field, because both
 * kernel sets must write identical bytes.
 */
#include "persistence/codec/int64_analysis_sse41.h"

#include <immintrin.h>

#define MVL_SSE41 __attribute__((target("sse4.1")))

namespace mvl::codec {
namespace {

// What the classification needs of one lane: whether every difference equals the first, whether
// any is negative as a signed 32-bit number, and the signed minimum of the words.
struct lane_summary {
    std::uint32_t first_difference;
    std::uint32_t unequal = 0;   // OR of (difference ^ first difference)
    std::uint32_t negative = 0;  // OR of the differences: bit 31 set when one was negative
    std::int32_t minimum;

    // The XOR is zero only when d equals the reference, so one mismatch leaves a bit in unequal
    // that later ORs cannot clear. The caller must pass the word directly before this one, since
    // none is remembered here.
    void add(std::uint32_t word, std::uint32_t previous) noexcept {
        const std::uint32_t d = word - previous;
        unequal |= d ^ first_difference;
        negative |= d;
        if (static_cast<std::int32_t>(word) < minimum) minimum = static_cast<std::int32_t>(word);
    }
    // Constant is tested first, so 9, 7, 5 is a constant lane although its differences are
    // negative. The words 5, 9, 9 give a difference lane, and 5, 9, 8 a minimum lane because of
    // the final -1.
    std::uint8_t mode() const noexcept {
        return unequal == 0 ? constant_lane : (negative >> 31) == 0 ? difference_lane : minimum_lane;
    }
    // A difference lane also reports its minimum, as lane_state does, which keeps the two analyses
    // equal in this field too.
    std::uint32_t parameter() const noexcept {
        return unequal == 0 ? first_difference : static_cast<std::uint32_t>(minimum);
    }
};

// [high0 high1 high2 high3] and [low0 low1 low2 low3] of the four values in a and b.
MVL_SSE41 inline void split_halves(__m128i a, __m128i b, __m128i& high, __m128i& low) noexcept {
    const __m128i a_split = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0));  // low0 low1 high0 high1
    const __m128i b_split = _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0));
    low = _mm_unpacklo_epi64(a_split, b_split);
    high = _mm_unpackhi_epi64(a_split, b_split);
}

// Folds the register onto itself twice, first across its 64-bit halves and then across
// neighbouring words, so that word 0 ends up with the OR of all four.
MVL_SSE41 inline std::uint32_t or_lanes(__m128i x) noexcept {
    x = _mm_or_si128(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
    x = _mm_or_si128(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(x));
}

MVL_SSE41 inline std::int32_t min_lanes(__m128i x) noexcept {
    x = _mm_min_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
    x = _mm_min_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(x);
}

}  // namespace

MVL_SSE41 int64_analysis analyze_int64_sse41(const std::int64_t* values, std::size_t n,
                                             std::uint32_t* scratch) noexcept {
    // A single value has no values[1] to take a difference from, so it must leave before the reads
    // below.
    if (n == 1) return analyze_int64(values, n, scratch);
    std::uint32_t* const high = scratch;
    std::uint32_t* const low = scratch + n;
    // Unsigned subtraction wraps modulo 2^64, so a step that overflows the signed range is still
    // defined and can be compared.
    const std::uint64_t step = static_cast<std::uint64_t>(values[1]) - static_cast<std::uint64_t>(values[0]);
    // The minimum starts from word 0 alone; word 1 joins it, and its difference joins the negative
    // bits, because both loops below count from i = 1.
    lane_summary high_lane{high_half(values[1]) - high_half(values[0]), 0, 0,
                           static_cast<std::int32_t>(high_half(values[0]))};
    lane_summary low_lane{low_half(values[1]) - low_half(values[0]), 0, 0,
                          static_cast<std::int32_t>(low_half(values[0]))};
    high[0] = high_half(values[0]);
    low[0] = low_half(values[0]);

    // Values i to i + 3 against values i - 1 to i + 2, from i = 1.
    const __m128i step_x2 = _mm_set1_epi64x(static_cast<std::int64_t>(step));
    const __m128i high_first = _mm_set1_epi32(static_cast<int>(high_lane.first_difference));
    const __m128i low_first = _mm_set1_epi32(static_cast<int>(low_lane.first_difference));
    __m128i steps_unequal = _mm_setzero_si128();
    __m128i high_unequal = _mm_setzero_si128(), low_unequal = _mm_setzero_si128();
    __m128i high_negative = _mm_setzero_si128(), low_negative = _mm_setzero_si128();
    __m128i high_minimum = _mm_set1_epi32(high_lane.minimum), low_minimum = _mm_set1_epi32(low_lane.minimum);
    std::size_t i = 1;
    // The bound keeps the loads inside values and the stores inside their own lane, so a store to
    // high never reaches low. With n = 6 one pass covers values 1 to 4 and the scalar loop takes
    // value 5; below n = 5 the scalar loop does everything.
    for (; i + 4 <= n; i += 4) {
        const auto* at = reinterpret_cast<const __m128i*>(values + i);
        const auto* before = reinterpret_cast<const __m128i*>(values + i - 1);
        const __m128i a = _mm_loadu_si128(at), b = _mm_loadu_si128(at + 1);
        const __m128i pa = _mm_loadu_si128(before), pb = _mm_loadu_si128(before + 1);
        steps_unequal = _mm_or_si128(steps_unequal, _mm_xor_si128(_mm_sub_epi64(a, pa), step_x2));
        steps_unequal = _mm_or_si128(steps_unequal, _mm_xor_si128(_mm_sub_epi64(b, pb), step_x2));
        __m128i h, l, ph, pl;
        split_halves(a, b, h, l);
        split_halves(pa, pb, ph, pl);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(high + i), h);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(low + i), l);
        const __m128i dh = _mm_sub_epi32(h, ph), dl = _mm_sub_epi32(l, pl);
        high_unequal = _mm_or_si128(high_unequal, _mm_xor_si128(dh, high_first));
        low_unequal = _mm_or_si128(low_unequal, _mm_xor_si128(dl, low_first));
        high_negative = _mm_or_si128(high_negative, dh);
        low_negative = _mm_or_si128(low_negative, dl);
        high_minimum = _mm_min_epi32(high_minimum, h);
        low_minimum = _mm_min_epi32(low_minimum, l);
    }
    bool progression = _mm_testz_si128(steps_unequal, steps_unequal) != 0;
    // The accumulators must be reduced before the scalar loop, which goes on adding to these same
    // fields.
    high_lane.unequal = or_lanes(high_unequal);
    low_lane.unequal = or_lanes(low_unequal);
    high_lane.negative = or_lanes(high_negative);
    low_lane.negative = or_lanes(low_negative);
    high_lane.minimum = min_lanes(high_minimum);
    low_lane.minimum = min_lanes(low_minimum);
    for (; i < n; ++i) {
        const std::uint64_t d =
            static_cast<std::uint64_t>(values[i]) - static_cast<std::uint64_t>(values[i - 1]);
        progression = progression && d == step;
        high[i] = high_half(values[i]);
        low[i] = low_half(values[i]);
        // Word i - 1 is already in scratch here, stored by the vector loop, by the previous round
        // or by the setup of word 0.
        high_lane.add(high[i], high[i - 1]);
        low_lane.add(low[i], low[i - 1]);
    }

    return progression ? progression_analysis(step)
                       : lanes_analysis(high_lane.mode(), high_lane.parameter(), low_lane.mode(),
                                        low_lane.parameter());
}

}  // namespace mvl::codec
