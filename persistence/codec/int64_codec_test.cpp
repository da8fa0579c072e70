/*
 * Tests the int64 block codec at three depths: the analysis that picks a form for a block and its
 * two 32-bit lanes, the lane kernels that write Stream VByte data, and whole blocks going through
 * encode and decode. Tests loop over the kernel sets this processor can run and hold them to fixed
 * bytes, to the portable set or to the streamvbyte library. Bad input must give a particular error
 * code, the same from the decoder and from check_int64_block. Random inputs come from fixed seeds,
 * so a failure repeats on the next run.
 */
#include "persistence/codec/int64_codec.h"

#include <gtest/gtest.h>
#include <streamvbyte.h>
#include <streamvbytedelta.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "persistence/codec/int64_analysis_sse41.h"
#include "persistence/codec/stream_vbyte_lanes.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::codec {
namespace {

using bytes = std::vector<std::uint8_t>;
using values = std::vector<std::int64_t>;

// The portable set comes first and is there on any processor. Without SSE4.1 the vector holds one
// pointer, so the tests still run and simply cover less.
std::vector<const int64_kernels*> all_kernels() {
    std::vector<const int64_kernels*> sets{&portable_kernels()};
    if (sse41_kernels()) sets.push_back(sse41_kernels());
    return sets;
}

// The same choice one level lower. A lane_kernels table carries no name field, so failures in
// loops over these sets report n but not the set.
std::vector<const detail::lane_kernels*> all_lanes() {
    std::vector<const detail::lane_kernels*> sets{&detail::portable_lanes()};
    if (detail::sse41_lanes()) sets.push_back(detail::sse41_lanes());
    return sets;
}

// The buffer starts at the bound and shrinks to the length the kernel returns, so comparing two
// results with == checks length as well as content. Kernel sizes are in bytes: three values are
// passed as 24.
bytes encode(const int64_kernels& k, const values& in) {
    bytes out(int64_block_bound(in.size()));  // exact bound: ASan sees any store beyond it
    out.resize(k.encode(out.data(), in.data(), in.size() * 8));
    return out;
}

// Decodes from a heap copy of exactly the block's bytes, so that ASan sees any read past it.
boost::system::error_code decode(const int64_kernels& k, const bytes& block, values& out) {
    // An array new of zero bytes is legal and gives a pointer that is not null, so empty blocks
    // take this path too. The caller must size `out` beforehand, since its size tells the decoder
    // how many values to expect.
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[block.size()]);
    std::copy(block.begin(), block.end(), exact.get());
    return k.decode(exact.get(), block.size(), out.data(), out.size() * 8);
}

// The name is used just in failure messages. The block need not be what the encoder would write
// for the input; KindsAreReadFromTheirBits uses rows that hold for decoding alone.
struct golden_row {
    const char* name;
    values input;
    bytes block;
};

// These bytes pin the stored format. A change made alike in encoder and decoder would still pass
// the round trips but fails here. The inputs steer the choice of form: {1, 2, 4} has unequal steps
// and rising low words, so it takes differences, while {5, 3, 9} falls from 5 to 3, where a
// difference would wrap to 0xFFFFFFFE, so it takes the minimum form.
const golden_row golden_rows[] = {
    {"progression", {10, 20, 30}, {0x80, 0x00, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x03, 0x00}},
    {"constant high, difference low",
     {1, 2, 4},
     {0x40, 0x00, 0x00, 0x00, 0x03, 0x00, 0x20, 0x00, 0x01, 0x01, 0x02}},
    {"minimum low lane",
     {5, 3, 9},
     {0x40, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x02, 0x00, 0x06}},
    {"negative progression", {-1, -2}, {0x80, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00}},
    {"single value", {7}, {0x80, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00}},
    {"equal high words",
     {0x500000001, 0x500000003, 0x500000002},
     {0x40, 0x00, 0x05, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x02, 0x01}},
    {"low lane wraps to zero",
     {0xFFFFFFFF, 0x100000000, 0x100000005},
     {0x20, 0x00, 0x00, 0x01, 0x00, 0x20, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x05}},
    {"minimum high lane, constant low lane",
     {0x300000007, 0x100000007, 0x200000007},
     {0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01, 0x40, 0x00, 0x07, 0x00, 0x03, 0x00}},
    {"one to four byte codes",
     {1000, 70000, 20000000},
     {0x40, 0x00, 0x00, 0x00, 0x03, 0x00, 0x20, 0x39, 0xE8, 0x03, 0x88, 0x0D, 0x01, 0x90, 0x1B, 0x30, 0x01}},
};

TEST(Int64Codec, GoldenBlocks) {
    for (const auto* k : all_kernels()) {
        for (const auto& row : golden_rows) {
            EXPECT_EQ(encode(*k, row.input), row.block) << k->name << ": " << row.name;
            // The filler 0x5A5A occurs in none of the inputs, so a slot the decoder leaves
            // unwritten shows up as a mismatch. The decoder reads the row's own bytes, not the
            // encoder's result, which keeps the two checks independent.
            values out(row.input.size(), 0x5A5A);
            EXPECT_FALSE(decode(*k, row.block, out)) << k->name << ": " << row.name;
            EXPECT_FALSE(check_int64_block(row.block.data(), row.block.size(), row.input.size())) << row.name;
            EXPECT_EQ(out, row.input) << k->name << ": " << row.name;
        }
    }
}

// The decoder tells block and lane kinds apart by single bits (7 for the block, then 6 and 0 for
// a lane), not by whole mode bytes.
TEST(Int64Codec, KindsAreReadFromTheirBits) {
    // These rows are decoded but not compared with an encoder's result, because the encoder writes
    // other mode bytes for the same inputs: 0x80, not 0xFF, for {10, 20, 30}. The order of the
    // tests matters for 0x61, which has bits 6 and 0 both set and must be read as constant.
    const golden_row rows[] = {
        {"bit 7: progression", {10, 20, 30}, {0xFF, 0x00, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x03, 0x00}},
        {"bit 6 before bit 0: constant",
         {1, 2, 4},
         {0x61, 0x00, 0x00, 0x00, 0x03, 0x00, 0x20, 0x00, 0x01, 0x01, 0x02}},
        {"bit 0 without bit 6: minimum",
         {5, 3, 9},
         {0x40, 0x00, 0x00, 0x00, 0x03, 0x00, 0x21, 0x00, 0x00, 0x03, 0x02, 0x00, 0x06}},
        {"neither bit: differences",
         {1, 2, 4},
         {0x40, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x01, 0x02}},
        {"constant low lane with bit 7",
         {0x300000007, 0x100000007, 0x200000007},
         {0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01, 0xC0, 0x00, 0x07, 0x00, 0x03, 0x00}},
    };
    for (const auto* k : all_kernels()) {
        for (const auto& row : rows) {
            values out(row.input.size(), 0x5A5A);
            EXPECT_FALSE(decode(*k, row.block, out)) << k->name << ": " << row.name;
            EXPECT_EQ(out, row.input) << k->name << ": " << row.name;
        }
    }
}

TEST(Int64Codec, AnalysisModes) {
    // A parameter is the signed minimum of its lane, whatever the mode. For a constant lane that
    // is the repeated word and for a rising lane the first one, as in {1, 2, 4}, where
    // low_parameter is 1.
    struct row {
        values input;
        std::uint8_t progression, high_mode, low_mode;
        std::uint32_t high_parameter, low_parameter;
        std::uint64_t step;
    };
    // Two values are a progression whatever they are: {9, 2} has step -7, kept modulo 2^64. In
    // {-5, 3, 1} the high words are 0xFFFFFFFF, 0, 0, which rise as the signed numbers -1, 0, 0
    // and so take mode 0x20. The low words -5, 3, 1 fall once and take 0x01.
    const row rows[] = {
        {{4}, 0x80, 0, 0, 0, 0, 0},
        {{9, 2}, 0x80, 0, 0, 0, 0, static_cast<std::uint64_t>(-7)},
        {{1, 2, 4}, 0, 0x40, 0x20, 0, 1, 0},
        {{5, 3, 9}, 0, 0x40, 0x01, 0, 3, 0},
        {{7, 7, 7, 8}, 0, 0x40, 0x20, 0, 7, 0},
        {{-5, 3, 1}, 0, 0x20, 0x01, 0xFFFFFFFF, 0xFFFFFFFB, 0},  // signed minimum of each lane
        {{0x300000000, 0x200000000, 0x100000000, 0x100000001}, 0, 0x01, 0x20, 1, 0, 0},
    };
    for (const auto& r : rows) {
        // The analysis splits the input into this scratch space: the n high words first, then the
        // n low words, hence 2 * n entries.
        std::vector<std::uint32_t> scratch(2 * r.input.size());
        const auto a = analyze_int64(r.input.data(), r.input.size(), scratch.data());
        EXPECT_EQ(a.progression, r.progression);
        // For a progression the step is the one further result checked; modes, parameters and
        // scratch are left open here.
        if (r.progression) {
            EXPECT_EQ(a.step, r.step);
            continue;
        }
        EXPECT_EQ(a.high_mode, r.high_mode);
        EXPECT_EQ(a.low_mode, r.low_mode);
        EXPECT_EQ(a.high_parameter, r.high_parameter);
        EXPECT_EQ(a.low_parameter, r.low_parameter);
        for (std::size_t i = 0; i < r.input.size(); ++i) {
            EXPECT_EQ(scratch[i], static_cast<std::uint32_t>(static_cast<std::uint64_t>(r.input[i]) >> 32));
            EXPECT_EQ(scratch[r.input.size() + i], static_cast<std::uint32_t>(r.input[i]));
        }
    }
}

// Value shapes that reach every lane form: timestamps, small and full-width random numbers.
values make_values(std::mt19937_64& rng, std::size_t n, int shape) {
    values v(n);
    std::int64_t t = 1700000000000000000;
    for (std::size_t i = 0; i < n; ++i) {
        switch (shape) {
            case 0:
                v[i] = static_cast<std::int64_t>(rng());
                break;
            case 1:
                // The sum never falls, but its low 32 bits do wrap. With a mean step near 2.5
                // million that happens about once in 1700 values, so the longest input of 4099
                // crosses it while short ones mostly do not.
                t += static_cast<std::int64_t>(rng() % 5000000);
                v[i] = t;
                break;
            case 2:
                // The range is -150 to 149, so the high words are a mix of 0 and 0xFFFFFFFF.
                v[i] = static_cast<std::int64_t>(rng() % 300) - 150;
                break;
            case 3:
                // A random shift of 0 to 63 spreads the values over all bit widths. It acts on an
                // unsigned number, so a result is negative only if the shift is 0 and the top bit
                // is set.
                v[i] = static_cast<std::int64_t>(rng() >> (rng() % 64));
                break;
            default:
                // Steps of 60 with a bump at i = 3, 10, 17 and so on: the offsets run 0, 60, 120,
                // 181, 240. Up to three values are therefore a true progression, and from four on
                // the steps 61 and 59 break it while the low words still rise.
                v[i] = 1700000000 + static_cast<std::int64_t>(i) * 60 + (i % 7 == 3 ? 1 : 0);
                break;
        }
    }
    return v;
}

TEST(Int64Codec, KernelsAgreeAcrossLaneBoundaries) {
    std::mt19937_64 rng(20261221);
    // The lengths lie on and beside multiples of 4, 8, 16 and 32, the step sizes of the SSE4.1
    // loops. A length such as 35 leaves three words for the scalar tail after a full step of 32.
    const std::size_t lengths[] = {1,  2,  3,  4,  5,  7,  8,  9,  15,  16,  17,  31,   32,
                                   33, 35, 63, 64, 65, 95, 96, 97, 127, 128, 129, 1000, 4099};
    const auto kernels = all_kernels();
    for (const std::size_t n : lengths) {
        for (int shape = 0; shape < 5; ++shape) {
            const values input = make_values(rng, n, shape);
            // Encoders are first shown to give the portable bytes, so decoding this one reference
            // with each set covers all pairings of encoder and decoder. The generator is shared by
            // all rounds: adding a length or a shape changes the inputs that follow it.
            const bytes reference = encode(portable_kernels(), input);
            ASSERT_LE(reference.size(), int64_block_bound(n));
            for (const auto* encoder : kernels) {
                ASSERT_EQ(encode(*encoder, input), reference)
                    << encoder->name << " n=" << n << " shape=" << shape;
            }
            for (const auto* decoder : kernels) {
                values out(n);
                ASSERT_FALSE(decode(*decoder, reference, out)) << decoder->name << " n=" << n;
                ASSERT_EQ(out, input) << decoder->name << " n=" << n << " shape=" << shape;
            }
        }
    }
}

TEST(Int64Codec, LanesMatchStreamVbyte) {
    std::mt19937_64 rng(7);
    for (const std::size_t n : {1, 3, 4, 31, 32, 33, 100, 257}) {
        std::vector<std::uint32_t> words(n);
        std::uint32_t w = 0;
        // A running sum modulo 2^32. The shift of 40 to 63 leaves at most 24 bits for each
        // difference, so differences take one to three bytes.
        for (auto& x : words) x = w += static_cast<std::uint32_t>(rng() >> (40 + rng() % 24));
        // Half the first word is not the true minimum, so offsets need not start at 0. The kernels
        // subtract and add back modulo 2^32, which restores a word whatever base is used.
        const std::uint32_t minimum = words[0] / 2;
        bytes delta_reference(streamvbyte_max_compressedbytes(n));
        // The last argument is the word assumed before words[0]. It must be 0 to match the lane
        // kernels, which store the first word as a difference from zero.
        delta_reference.resize(streamvbyte_delta_encode(words.data(), n, delta_reference.data(), 0));
        std::vector<std::uint32_t> offsets(n);
        for (std::size_t i = 0; i < n; ++i) offsets[i] = words[i] - minimum;
        bytes offset_reference(streamvbyte_max_compressedbytes(n));
        offset_reference.resize(streamvbyte_encode(offsets.data(), n, offset_reference.data()));
        // One control byte serves four words, rounded up: 33 words need 9. The library puts the
        // data straight after the control bytes, so the kernels' two output pointers are set up
        // the same way to allow one comparison.
        const std::size_t control = (n + 3) / 4;
        for (const auto* k : all_lanes()) {
            bytes ours(control + 4 * n);
            ours.resize(control + k->encode_differences(words.data(), n, ours.data(), ours.data() + control));
            EXPECT_EQ(ours, delta_reference) << "n=" << n;
            std::vector<std::uint32_t> decoded(n);
            k->decode_differences(ours.data(), ours.data() + control, ours.data() + ours.size(), n,
                                  decoded.data());
            EXPECT_EQ(decoded, words) << "n=" << n;

            bytes ours_offsets(control + 4 * n);
            ours_offsets.resize(control + k->encode_offsets(words.data(), n, minimum, ours_offsets.data(),
                                                            ours_offsets.data() + control));
            EXPECT_EQ(ours_offsets, offset_reference) << "n=" << n;
            k->decode_offsets(ours_offsets.data(), ours_offsets.data() + control,
                              ours_offsets.data() + ours_offsets.size(), n, minimum, decoded.data());
            EXPECT_EQ(decoded, words) << "n=" << n;
        }
        // The library decodes what our kernels wrote.
        std::vector<std::uint32_t> library(n);
        streamvbyte_delta_decode(delta_reference.data(), library.data(), n, 0);
        EXPECT_EQ(library, words);
    }
}

TEST(Int64Codec, BlockLanesAreStreamVbyte) {
    // Low lane of increasing timestamps: a difference lane right after the constant high lane.
    values input(40);
    std::vector<std::uint32_t> low(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // The largest addend is 39 * 39 * 977 = 1486017, so the low words rise without wrapping
        // and the high word stays 7. The steps grow, 977 and then 2931, which keeps the block from
        // being a progression.
        input[i] = 0x700000000 + static_cast<std::int64_t>(i * i * 977);
        low[i] = static_cast<std::uint32_t>(input[i]);
    }
    const bytes block = encode(select_kernels(), input);
    ASSERT_EQ(block[0], constant_lane);
    // Length of the constant lane for this high word and this count. It is a property of the input
    // above, so changing that input can move the start of the second lane.
    const std::size_t high_length = 6;
    ASSERT_EQ(block[high_length], difference_lane);
    bytes reference(streamvbyte_max_compressedbytes(40));
    reference.resize(streamvbyte_delta_encode(low.data(), 40, reference.data(), 0));
    // One mode byte is skipped; everything after it, up to the end of the block, must equal the
    // library's control bytes and data.
    EXPECT_EQ(bytes(block.begin() + high_length + 1, block.end()), reference);
}

TEST(Int64Codec, MalformedBlocksFailWithoutOverrun) {
    using serialization::serialization_error;
    struct row {
        const char* name;
        bytes block;
        std::size_t n;
        serialization_error error;
    };
    // The stored count is input like any other and must equal n: too large and too small are both
    // refused. A decoder that filled by the stored count would write past the output in the rows
    // with a count above n.
    const row rows[] = {
        {"empty", {}, 3, serialization_error::unexpected_end},
        {"progression codes missing", {0x80, 0x00}, 3, serialization_error::unexpected_end},
        {"progression value short", {0x80, 0x03, 0x00, 0x01, 0x02}, 3, serialization_error::unexpected_end},
        {"progression count above n",
         {0x80, 0x00, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0xFF, 0x00},
         3,
         serialization_error::inconsistent_result},
        {"progression count below n",
         {0x80, 0x00, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x02, 0x00},
         3,
         serialization_error::inconsistent_result},
        {"progression huge count",
         {0x80, 0x00, 0x0F, 0x0A, 0x00, 0x0A, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         3,
         serialization_error::inconsistent_result},
        {"constant lane count above n",
         {0x40, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x40, 0x00, 0x00, 0x00, 0xFF, 0x00},
         3,
         serialization_error::inconsistent_result},
        {"constant lane short", {0x40, 0x30, 0x00, 0x00, 0x03}, 3, serialization_error::unexpected_end},
        {"second lane missing", {0x40, 0x00, 0x00, 0x00, 0x03, 0x00}, 3, serialization_error::unexpected_end},
        {"difference control missing",
         {0x40, 0x00, 0x00, 0x00, 0x05, 0x00, 0x20, 0x00},
         5,
         serialization_error::unexpected_end},
        {"difference data short",
         {0x40, 0x00, 0x00, 0x00, 0x03, 0x00, 0x20, 0x3F, 0x01, 0x01, 0x01},
         3,
         serialization_error::unexpected_end},
        {"minimum code out of range",
         {0x40, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x07, 0x00, 0x03, 0x02, 0x00, 0x06},
         3,
         serialization_error::unexpected_byte},
        {"minimum short",
         {0x40, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x03, 0x00, 0x03, 0x02},
         3,
         serialization_error::unexpected_end},
        {"offsets short",
         {0x40, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x02, 0x00},
         3,
         serialization_error::unexpected_end},
    };
    // Four guard values follow the n that the decoder is told about, and they must survive each
    // failure. Slots below n may be partly written when decoding fails, so the test makes no claim
    // about them.
    constexpr std::int64_t guard = 0x6767676767676767;
    for (const auto* k : all_kernels()) {
        for (const auto& r : rows) {
            values out(r.n + 4, guard);
            // The decode helper cannot be used here: it passes the full size of `out`, which would
            // make the guard part of the output, 56 bytes instead of 24 for n = 3.
            const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[r.block.size()]);
            std::copy(r.block.begin(), r.block.end(), exact.get());
            const auto error = k->decode(exact.get(), r.block.size(), out.data(), r.n * 8);
            EXPECT_EQ(error, serialization::make_error(r.error)) << k->name << ": " << r.name;
            EXPECT_EQ(check_int64_block(exact.get(), r.block.size(), r.n), error) << r.name;
            for (std::size_t i = r.n; i < out.size(); ++i)
                EXPECT_EQ(out[i], guard) << k->name << ": " << r.name;
        }
    }
}

TEST(Int64Codec, EveryTruncationOfAValidBlockFails) {
    std::mt19937_64 rng(99);
    for (const std::size_t n : {1, 3, 33, 70}) {
        for (int shape = 0; shape < 5; ++shape) {
            const values input = make_values(rng, n, shape);
            const bytes block = encode(select_kernels(), input);
            for (const auto* k : all_kernels()) {
                // Runs over each proper prefix, the empty one included. The error has to be
                // unexpected_end, so a decoder must notice that a count is cut short before it
                // compares that count with n, or it would report inconsistent_result.
                for (std::size_t length = 0; length < block.size(); ++length) {
                    values out(n);
                    const auto error = decode(*k, bytes(block.begin(), block.begin() + length), out);
                    ASSERT_EQ(error,
                              serialization::make_error(serialization::serialization_error::unexpected_end))
                        << k->name << " n=" << n << " shape=" << shape << " length=" << length;
                    ASSERT_EQ(check_int64_block(block.data(), length, n), error) << "length=" << length;
                }
            }
        }
    }
}

TEST(Int64Codec, ZeroOutputReadsNothing) {
    // Null pointers are accepted as long as both sizes are zero. An empty block with n = 3 is an
    // error, as the first malformed row shows.
    for (const auto* k : all_kernels()) EXPECT_FALSE(k->decode(nullptr, 0, nullptr, 0)) << k->name;
}

TEST(Int64Codec, KernelChoiceFollowsProcessor) {
    // Prepares the processor data that __builtin_cpu_supports reads. The expected answer thus
    // comes from the compiler's runtime rather than from the codec's own selection.
    __builtin_cpu_init();
    const bool sse41 = __builtin_cpu_supports("sse4.1");
    EXPECT_EQ(sse41_kernels() != nullptr, sse41);
    EXPECT_STREQ(select_kernels().name, sse41 ? "sse4.1" : "portable");
}

TEST(Int64Codec, PrefixSum) {
    std::vector<std::uint32_t> small{1, 2, 3, 4, 5};
    prefix_sum(small.data(), small.size());
    EXPECT_EQ(small, (std::vector<std::uint32_t>{1, 3, 6, 10, 15}));
    // Sums wrap modulo 2^32: 0xFFFFFFFF + 2 gives 1, adding 0x80000000 twice gives 0x80000001 and
    // then 1 again, and 7 more gives 8.
    std::vector<std::uint32_t> wrapping{0xFFFFFFFF, 2, 0x80000000, 0x80000000, 7};
    prefix_sum(wrapping.data(), wrapping.size());
    EXPECT_EQ(wrapping, (std::vector<std::uint32_t>{0xFFFFFFFF, 1, 0x80000001, 1, 8}));
    std::mt19937 rng(3);
    for (std::size_t n = 0; n < 41; ++n) {
        std::vector<std::uint32_t> words(n), expected(n);
        std::uint32_t sum = 0;
        // Read from the right: the random word is stored in words[i], added to sum, and the new
        // sum is stored in expected[i]. Length 0 is included and must leave the empty array alone.
        for (std::size_t i = 0; i < n; ++i) expected[i] = sum += words[i] = rng();
        prefix_sum(words.data(), n);
        EXPECT_EQ(words, expected) << "n=" << n;
    }
}

}  // namespace
}  // namespace mvl::codec

namespace mvl::codec {
namespace {

// Arrays one change away from another form: a progression, a constant or rising lane broken at
// one position (each position of a vector step and the tail), the lowest word placed anywhere.
TEST(Int64Analysis, SimdAnalysisAgreesOnNearMisses) {
    // analyze_int64_sse41 is called directly below, not through a kernel table that could be null,
    // so the test must stop here on a processor without the instructions.
    if (sse41_kernels() == nullptr) GTEST_SKIP() << "no SSE4.1 on this processor";
    // Stricter than AnalysisModes: modes, parameters and both scratch lanes must agree even where
    // the input is a progression.
    const auto same = [](const values& input) {
        std::vector<std::uint32_t> plain(2 * input.size()), simd(2 * input.size());
        const int64_analysis a = analyze_int64(input.data(), input.size(), plain.data());
        const int64_analysis b = analyze_int64_sse41(input.data(), input.size(), simd.data());
        EXPECT_EQ(a.progression, b.progression);
        EXPECT_EQ(a.step, b.step);
        EXPECT_EQ(a.high_mode, b.high_mode);
        EXPECT_EQ(a.low_mode, b.low_mode);
        EXPECT_EQ(a.high_parameter, b.high_parameter);
        EXPECT_EQ(a.low_parameter, b.low_parameter);
        EXPECT_EQ(plain, simd);
    };
    for (std::size_t n : {2u, 3u, 4u, 5u, 6u, 8u, 9u, 12u, 13u, 14u, 17u}) {
        for (std::size_t at = 0; at < n; ++at) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " at=" << at);
            values progression(n), rising(n), lowest(n);
            for (std::size_t i = 0; i < n; ++i) {
                progression[i] = 1700000000000000000 + static_cast<std::int64_t>(i) * 1000003;
                rising[i] = static_cast<std::int64_t>(i) * 7 + (std::int64_t{5} << 32);
                // The low words lie between 0x7FFFFFF0 and 0x7FFFFFFA, close to the largest signed
                // value, and go up and down. The high word is -3 throughout.
                lowest[i] = 0x7FFFFFF0 + static_cast<std::int64_t>((i * 37) % 11) - (std::int64_t{3} << 32);
            }
            same(progression);
            same(rising);
            values broken = progression;
            broken[at] += 1;
            same(broken);
            broken = rising;
            // 9 exceeds the step of 7, so 0, 7, 14, 21 broken at 2 becomes 0, 7, 5, 21. At
            // positions 0 and 1 the low word goes below zero and borrows, so the high word there
            // drops from 5 to 4 as well.
            broken[at] -= 9;  // one falling difference, or a smaller first word
            same(broken);
            broken = rising;
            broken[at] += std::int64_t{1} << 32;  // the high lane stops being constant
            same(broken);
            broken = lowest;
            // 0x80000000 is the smallest word when signed but the largest here when unsigned, so
            // an analysis comparing unsigned words would report another minimum.
            broken[at] = static_cast<std::int64_t>(0x80000000u) - (std::int64_t{3} << 32);  // signed minimum
            same(broken);
        }
    }
}

}  // namespace
}  // namespace mvl::codec

namespace mvl::codec::detail {
namespace {

TEST(StreamVbyteLanes, DataLengthIsTheSumOfTheCodes) {
    std::mt19937_64 rng(5);
    // 300 control bytes hold 1200 codes, exactly the largest n below.
    std::vector<std::uint8_t> control(300);
    for (auto& c : control) c = static_cast<std::uint8_t>(rng());
    // Byte 7 ends the first eight-byte step of data_length and byte 8 starts the next. With n = 31
    // that step is not taken, and three of the four codes in byte 7 count, adding 12.
    control[7] = 0xFF;  // four 4-byte words
    control[8] = 0x00;  // four 1-byte words
    for (std::size_t n : {0u, 1u, 3u, 4u, 31u, 32u, 33u, 35u, 36u, 64u, 100u, 1023u, 1200u}) {
        std::size_t expected = 0;
        for (std::size_t i = 0; i < n; ++i) expected += code_at(control.data(), i) + 1;
        EXPECT_EQ(data_length(control.data(), n), expected) << n;
    }
}

}  // namespace
}  // namespace mvl::codec::detail
