/*
 * Encodes arrays of 64-bit integers into compact blocks and decodes or checks such blocks.
 * Encoding runs an analyzer that splits the values into high and low words in scratch, then writes
 * either a progression or the high lane followed directly by the low lane. Decoding walks the
 * block with a bounds-checked reader in that same order and joins the lanes at the end. The shared
 * routines take a kernel table as a parameter, and a null table turns decoding into a pure check.
 * The public functions go through one kernel set that is chosen once and then kept.
 */
#include "persistence/codec/int64_codec.h"

#include <emmintrin.h>

#include <memory>

#include "persistence/codec/int64_analysis_sse41.h"
#include "persistence/codec/stream_vbyte_lanes.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::codec {
namespace {

using detail::lane_kernels;
using serialization::serialization_error;

// Running classification of one lane, fed one word at a time. start must come first with words 0
// and 1, because it sets every field that add reads.
struct lane_state {
    std::uint32_t previous;  // last word
    std::uint32_t difference;
    std::uint32_t minimum;
    bool constant;
    bool increasing;  // no difference negative as a signed 32-bit number

    void start(std::uint32_t w0, std::uint32_t w1) noexcept {
        previous = w1;
        difference = w1 - w0;
        // The minimum is signed although it is stored unsigned, which keeps offsets small around
        // zero: for the words 0xFFFFFFFF and 1 it is 0xFFFFFFFF, and the offsets modulo 2^32 are 0
        // and 2.
        minimum = static_cast<std::int32_t>(w1) < static_cast<std::int32_t>(w0) ? w1 : w0;
        constant = true;
        increasing = static_cast<std::int32_t>(difference) >= 0;
    }
    void add(std::uint32_t w) noexcept {
        const std::uint32_t d = w - previous;
        // Comparing with the previous difference is enough: while constant holds, that difference
        // equals the first one, and once it fails it stays false.
        constant = constant && d == difference;
        increasing = increasing && static_cast<std::int32_t>(d) >= 0;
        if (static_cast<std::int32_t>(w) < static_cast<std::int32_t>(minimum)) minimum = w;
        difference = d;
        previous = w;
    }
    // The order of these tests must stay the same as in lane_summary::mode, or the two kernel sets
    // would write different bytes for the same input.
    std::uint8_t mode() const noexcept {
        return constant ? constant_lane : increasing ? difference_lane : minimum_lane;
    }
    std::uint32_t parameter() const noexcept { return constant ? difference : minimum; }
};

// ---- block writer ----

std::uint8_t* put_vlen(std::uint8_t* out, std::uint32_t x) noexcept {
    return detail::put_word(out, x, detail::vlen_code(x));
}

// The three numbers follow a 3-byte header, each as low half then high half. The values 1000 to
// 1099 take 3 + 3 + 2 + 2 = 10 bytes. The longest case with a count below 2^32 is 3 + 8 + 8 + 5 =
// 24 bytes, which is the floor in int64_block_bound.
std::size_t write_progression(std::uint8_t* out, std::uint64_t first, std::uint64_t step,
                              std::uint64_t count) noexcept {
    const auto code = [](std::uint64_t x, unsigned half) {
        return detail::vlen_code(static_cast<std::uint32_t>(x >> (32 * half)));
    };
    out[0] = progression_block;
    // Each length code takes two bits, lowest pair first, in the order in which the halves are
    // written; decode_with shifts them out in that order.
    out[1] = static_cast<std::uint8_t>(code(first, 0) | code(first, 1) << 2 | code(step, 0) << 4 |
                                       code(step, 1) << 6);
    out[2] = static_cast<std::uint8_t>(code(count, 0) | code(count, 1) << 2);
    std::uint8_t* p = out + 3;
    for (const std::uint64_t x : {first, step, count}) {
        p = put_vlen(p, static_cast<std::uint32_t>(x));
        p = put_vlen(p, static_cast<std::uint32_t>(x >> 32));
    }
    return static_cast<std::size_t>(p - out);
}

// Writes one lane at out and returns its length, which is also where the next lane starts. The
// parameter is the common difference for a constant lane and the minimum for a minimum lane; a
// difference lane ignores it.
std::size_t write_lane(const lane_kernels& k, std::uint8_t* out, const std::uint32_t* words, std::size_t n,
                       std::uint8_t mode, std::uint32_t parameter) noexcept {
    // One control byte serves four words, rounded up, so n = 5 needs 2.
    const std::size_t control_size = (n + 3) / 4;
    out[0] = mode;
    if (mode == constant_lane) {
        const auto count_low = static_cast<std::uint32_t>(n);
        const auto count_high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) >> 32);
        out[1] =
            static_cast<std::uint8_t>(detail::vlen_code(words[0]) | detail::vlen_code(parameter) << 2 |
                                      detail::vlen_code(count_low) << 4 | detail::vlen_code(count_high) << 6);
        std::uint8_t* p = put_vlen(out + 2, words[0]);
        p = put_vlen(p, parameter);
        p = put_vlen(p, count_low);
        p = put_vlen(p, count_high);
        return static_cast<std::size_t>(p - out);
    }
    if (mode == difference_lane)
        return 1 + control_size + k.encode_differences(words, n, out + 1, out + 1 + control_size);
    // The code of the minimum goes before the control bytes but the minimum itself after them, so
    // the data start depends on its length. With n = 5 the control bytes are at out + 2 and out +
    // 3, the minimum starts at out + 4, and a 2-byte minimum puts the data at out + 6.
    const unsigned minimum_code = detail::vlen_code(parameter);
    out[1] = static_cast<std::uint8_t>(minimum_code);
    std::uint8_t* const minimum_at = out + 2 + control_size;
    std::uint8_t* const data = detail::put_word(minimum_at, parameter, minimum_code);
    return static_cast<std::size_t>(data - out) + k.encode_offsets(words, n, parameter, out + 2, data);
}

using analyzer = int64_analysis (*)(const std::int64_t*, std::size_t, std::uint32_t*) noexcept;

// The analyzer and the kernels both work on scratch, laid out as n high words and then n low
// words. An empty input writes nothing and returns 0, before the analyzer, which needs at least
// one value, can run.
std::size_t encode_with(const lane_kernels& k, analyzer analyze, std::uint8_t* out, const std::int64_t* in,
                        std::size_t in_bytes) {
    const std::size_t n = in_bytes / sizeof(std::int64_t);
    if (n == 0) return 0;
    // The words are left uninitialised because the analyzer fills all 2n of them before anything
    // reads them. The allocation may throw, so this function is not noexcept.
    const std::unique_ptr<std::uint32_t[]> scratch(new std::uint32_t[2 * n]);
    const int64_analysis analysis = analyze(in, n, scratch.get());
    if (analysis.progression)
        return write_progression(out, static_cast<std::uint64_t>(in[0]), analysis.step, n);
    const std::size_t high =
        write_lane(k, out, scratch.get(), n, analysis.high_mode, analysis.high_parameter);
    // No lane length is stored, so the low lane has to start exactly where the high lane ended.
    return high + write_lane(k, out + high, scratch.get() + n, n, analysis.low_mode, analysis.low_parameter);
}

// ---- block reader: every read is checked against the block's end ----

struct block_reader {
    const std::uint8_t* p;
    const std::uint8_t* end;

    std::size_t left() const noexcept { return static_cast<std::size_t>(end - p); }
    bool byte(std::uint8_t& x) noexcept {
        if (p == end) return false;
        x = *p++;
        return true;
    }
    // Callers shift a packed code byte down without masking it, so code may still carry higher
    // pairs, and get_word is given just the lowest two bits.
    bool vlen(unsigned code, std::uint32_t& x) noexcept {
        if (left() < detail::code_length(code)) return false;
        x = detail::get_word(p, code & 3);
        p += detail::code_length(code);
        return true;
    }
    // If the high half is missing, the cursor has already passed the low half, so a caller must
    // give up on false rather than retry.
    bool vlen64(unsigned low_code, unsigned high_code, std::uint64_t& x) noexcept {
        std::uint32_t low = 0, high = 0;
        if (!vlen(low_code, low) || !vlen(high_code, high)) return false;
        x = static_cast<std::uint64_t>(high) << 32 | low;
        return true;
    }
};

const boost::system::error_code& truncated() noexcept {
    static const boost::system::error_code code =
        serialization::make_error(serialization_error::unexpected_end);
    return code;
}
const boost::system::error_code& inconsistent() noexcept {
    static const boost::system::error_code code =
        serialization::make_error(serialization_error::inconsistent_result);
    return code;
}

// With no kernels, only walks the lane and checks its bounds.
boost::system::error_code read_lane(const lane_kernels* k, block_reader& r, std::size_t n,
                                    std::uint32_t* words) {
    std::uint8_t mode = 0;
    if (!r.byte(mode)) return truncated();
    // The forms are told apart by single bits, with constant tested first; a mode byte with
    // neither the constant nor the minimum bit is read as a difference lane.
    if (mode & constant_lane) {
        std::uint8_t codes = 0;
        std::uint32_t first = 0, step = 0;
        std::uint64_t count = 0;
        if (!r.byte(codes) || !r.vlen(codes, first) || !r.vlen(codes >> 2, step) ||
            !r.vlen64(codes >> 4, codes >> 6, count))
            return truncated();
        // The stored count must be the caller's: a larger one would write past the output,
        // a smaller one would leave values undefined.
        if (count != n) return inconsistent();
        if (k) k->fill_words(words, n, first, step);
        return {};
    }
    std::uint32_t minimum = 0;
    const bool offsets = (mode & minimum_lane) != 0;
    unsigned minimum_code = 0;
    if (offsets) {
        std::uint8_t code = 0;
        if (!r.byte(code)) return truncated();
        // Only two bits of this byte are meaningful, so a value above 3 is rejected here instead
        // of being cut down to a length.
        if (code > 3) return serialization::make_error(serialization_error::unexpected_byte);
        minimum_code = code;
    }
    const std::size_t control_size = (n + 3) / 4;
    // data_length reads the control bytes to add up the lengths, so they must be known to lie
    // inside the block before it is called.
    if (r.left() < control_size) return truncated();
    const std::uint8_t* const control = r.p;
    r.p += control_size;
    // The minimum sits between the control bytes and the data, so it has to be consumed before the
    // data start is taken from r.p.
    if (offsets && !r.vlen(minimum_code, minimum)) return truncated();
    const std::size_t data_size = detail::data_length(control, n);
    if (r.left() < data_size) return truncated();
    const std::uint8_t* const data = r.p;
    // The cursor moves past this lane whether or not it is decoded, so the next call finds the low
    // lane in a pure check too.
    r.p += data_size;
    if (!k) return {};
    if (offsets)
        k->decode_offsets(control, data, r.end, n, minimum, words);
    else
        k->decode_differences(control, data, r.end, n, words);
    return {};
}

// With no kernels (and no output), only checks the block.
boost::system::error_code decode_with(const lane_kernels* k, const std::uint8_t* block,
                                      std::size_t block_size, std::int64_t* out, std::size_t n) {
    // Zero values succeed without looking at the block, even an empty one. For any other n the
    // size test below must come before block[0] is read.
    if (n == 0) return {};
    block_reader r{block, block + block_size};
    if (block_size == 0) return truncated();
    if (block[0] & progression_block) {
        ++r.p;
        std::uint8_t codes = 0, count_codes = 0;
        std::uint64_t first = 0, step = 0, count = 0;
        if (!r.byte(codes) || !r.byte(count_codes) || !r.vlen64(codes, codes >> 2, first) ||
            !r.vlen64(codes >> 4, codes >> 6, step) || !r.vlen64(count_codes, count_codes >> 2, count))
            return truncated();
        // fill_values writes n values, so a block made for another count is refused before the
        // output is touched.
        if (count != n) return inconsistent();
        if (k) k->fill_values(out, n, first, step);
        return {};
    }
    if (!k) {
        // The first call checks the high lane and leaves r at the low lane, which the second call
        // checks.
        if (auto error = read_lane(nullptr, r, n, nullptr)) return error;
        return read_lane(nullptr, r, n, nullptr);
    }
    // Both lanes are decoded into scratch and joined only when both succeed, so an error in either
    // leaves out unwritten.
    const std::unique_ptr<std::uint32_t[]> scratch(new std::uint32_t[2 * n]);
    if (auto error = read_lane(k, r, n, scratch.get())) return error;
    if (auto error = read_lane(k, r, n, scratch.get() + n)) return error;
    k->join_lanes(scratch.get(), scratch.get() + n, n, out);
    return {};
}

std::size_t encode_portable(std::uint8_t* out, const std::int64_t* in, std::size_t in_bytes) {
    return encode_with(detail::portable_lanes(), analyze_int64, out, in, in_bytes);
}
boost::system::error_code decode_portable(const std::uint8_t* block, std::size_t block_size,
                                          std::int64_t* out, std::size_t out_bytes) {
    return decode_with(&detail::portable_lanes(), block, block_size, out, out_bytes / sizeof(std::int64_t));
}
// sse41_lanes() is dereferenced here, so this function may be reached only through the table that
// sse41_kernels hands out after finding it non-null.
std::size_t encode_sse41(std::uint8_t* out, const std::int64_t* in, std::size_t in_bytes) {
    return encode_with(*detail::sse41_lanes(), analyze_int64_sse41, out, in, in_bytes);
}
// Needs the same condition as encode_sse41: with a null table decode_with would merely check the
// block and leave out unwritten.
boost::system::error_code decode_sse41(const std::uint8_t* block, std::size_t block_size, std::int64_t* out,
                                       std::size_t out_bytes) {
    return decode_with(detail::sse41_lanes(), block, block_size, out, out_bytes / sizeof(std::int64_t));
}

constexpr int64_kernels portable{"portable", encode_portable, decode_portable};
constexpr int64_kernels sse41{"sse4.1", encode_sse41, decode_sse41};

}  // namespace

int64_analysis analyze_int64(const std::int64_t* values, std::size_t n, std::uint32_t* scratch) noexcept {
    // One value is a progression of step 0. With n = 1 the low lane starts at scratch + 1, so
    // scratch[1] is its only word.
    if (n == 1) {
        scratch[0] = high_half(values[0]);
        scratch[1] = low_half(values[0]);
        return progression_analysis(0);
    }
    std::uint32_t* const high = scratch;
    std::uint32_t* const low = scratch + n;
    // The first two values are split ahead of the loop because start needs both words of each
    // lane. Two values therefore always form a progression.
    for (std::size_t i = 0; i < 2; ++i) {
        high[i] = high_half(values[i]);
        low[i] = low_half(values[i]);
    }
    std::uint64_t step = static_cast<std::uint64_t>(values[1]) - static_cast<std::uint64_t>(values[0]);
    bool progression = true;
    lane_state high_lane, low_lane;
    high_lane.start(high[0], high[1]);
    low_lane.start(low[0], low[1]);
    for (std::size_t i = 2; i < n; ++i) {
        const std::uint64_t d =
            static_cast<std::uint64_t>(values[i]) - static_cast<std::uint64_t>(values[i - 1]);
        progression = progression && d == step;
        // Tracking the latest step is harmless: the result uses it only if all steps were equal,
        // and then it is the common one.
        step = d;
        high[i] = high_half(values[i]);
        low[i] = low_half(values[i]);
        high_lane.add(high[i]);
        low_lane.add(low[i]);
    }
    return progression ? progression_analysis(step)
                       : lanes_analysis(high_lane.mode(), high_lane.parameter(), low_lane.mode(),
                                        low_lane.parameter());
}

std::size_t encode_int64(std::uint8_t* out, const std::int64_t* in, std::size_t in_bytes) {
    return select_kernels().encode(out, in, in_bytes);
}

boost::system::error_code decode_int64(const std::uint8_t* block, std::size_t block_size, std::int64_t* out,
                                       std::size_t out_bytes) {
    return select_kernels().decode(block, block_size, out, out_bytes);
}

// The null kernel table and null output go together, as decode_with writes nothing without
// kernels.
boost::system::error_code check_int64_block(const std::uint8_t* block, std::size_t block_size,
                                            std::size_t n) {
    return decode_with(nullptr, block, block_size, nullptr, n);
}

// Four words at a time: add the group shifted by one and by two words, then the carry of the
// previous group; SSE2 is part of the x86-64 baseline.
void prefix_sum(std::uint32_t* words, std::size_t count) noexcept {
    std::size_t i = 0;
    __m128i carry = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
        // For the words 1, 2, 3, 4 this addition gives 1, 3, 5, 7 and the next one 1, 3, 6, 10,
        // the running sums within the group.
        v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi32(v, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + i), v);
        // Copies the last sum, 10 in that example, to all four positions so that it is added to
        // each word of the next group.
        carry = _mm_shuffle_epi32(v, 0xFF);
    }
    // The word before the tail already holds a finished running sum, so the last one to three
    // words continue from it; with fewer than four words the sum starts at 0.
    std::uint32_t sum = i > 0 ? words[i - 1] : 0;
    for (; i < count; ++i) words[i] = sum += words[i];
}

const int64_kernels& portable_kernels() noexcept {
    return portable;
}

const int64_kernels* sse41_kernels() noexcept {
    return detail::sse41_lanes() ? &sse41 : nullptr;
}

const int64_kernels& select_kernels() noexcept {
    // Both choices are objects of the same type with static storage, so the reference binds to the
    // table itself and stays valid. The static local is initialised once, even when several
    // threads call first.
    static const int64_kernels& chosen = sse41_kernels() ? sse41 : portable;
    return chosen;
}

namespace {
// Chosen during static initialisation so that the first encode pays nothing.
[[maybe_unused]] const int64_kernels& initial_choice = select_kernels();
}  // namespace

}  // namespace mvl::codec
