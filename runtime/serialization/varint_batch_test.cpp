#include "runtime/serialization/varint_batch.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "runtime/serialization/serialization_testing.h"

namespace mvl::serialization {
namespace {

using testing::bytes;

// Varints of every width from one to ten bytes, some ten-byte ones with stray bits in their last
// byte (dropped), in a random order.
bytes mixed_varints(std::size_t count, std::uint32_t seed) {
    std::mt19937_64 gen(seed);
    bytes out;
    std::uint8_t at[10];
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t v = gen() >> (gen() % 64);
        const std::size_t n = encode_varint(at, v);
        if (n == 10 && gen() % 4 == 0) at[9] |= 0x7E;
        out.insert(out.end(), at, at + n);
    }
    return out;
}

struct outcome {
    error_code ec;
    std::vector<std::uint64_t> values;
    std::uint32_t consumed = 0;
};

// What read_varint64 called `count` times gives; on failure the stream goes back to its start.
outcome one_at_a_time(const bytes& wire, std::size_t count) {
    outcome o;
    input_stream in(wire.data(), wire.size());
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t v = 0;
        if ((o.ec = read_varint64(in, v))) return o;
        o.values.push_back(v);
    }
    o.consumed = static_cast<std::uint32_t>(wire.size()) - in.left;
    return o;
}

// The decoders this processor can run, and the one read_varints chose among them.
std::vector<varint_run_reader> readers() {
    std::vector<varint_run_reader> all{baseline_varint_reader(), read_varints};
    if (varint_run_reader bmi2 = bmi2_varint_reader()) all.push_back(bmi2);
    return all;
}

outcome batched(const bytes& wire, std::size_t count, varint_run_reader reader = read_varints) {
    outcome o;
    input_stream in(wire.data(), wire.size());
    std::vector<std::uint64_t> values(count, 0xDEAD);
    o.ec = reader(in, values.data(), count);
    o.consumed = static_cast<std::uint32_t>(wire.size()) - in.left;
    // On failure only the values before the failing one are defined.
    values.resize(o.ec ? one_at_a_time(wire, count).values.size() : count);
    o.values = values;
    return o;
}

void expect_same(const bytes& wire, std::size_t count) {
    const outcome want = one_at_a_time(wire, count);
    for (varint_run_reader reader : readers()) {
        const outcome got = batched(wire, count, reader);
        EXPECT_EQ(got.ec, want.ec);
        EXPECT_EQ(got.consumed, want.consumed);
        EXPECT_EQ(got.values, want.values);
    }
}

TEST(VarintBatch, MatchesOneAtATimeOverMixedWidths) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        const bytes wire = mixed_varints(500 + seed * 37, seed);
        SCOPED_TRACE(seed);
        expect_same(wire, 500 + seed * 37);
        expect_same(wire, 250);  // fewer than the input holds: the rest stays unread
        expect_same(wire, 0);
    }
}

TEST(VarintBatch, EndsOfInputAtEveryOffsetFailWithoutConsuming) {
    const bytes whole = mixed_varints(60, 99);
    std::size_t count = 0;
    for (input_stream in(whole.data(), whole.size()); !in.empty(); ++count) {
        std::uint64_t v;
        ASSERT_FALSE(read_varint64(in, v));
    }
    // Cut anywhere, the batch asks for every varint: a cut inside one is "unexpected end".
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const bytes wire(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        expect_same(wire, count);
        const outcome got = batched(wire, count);
        EXPECT_EQ(got.ec, cut == whole.size() ? testing::ok : testing::short_input);
        if (got.ec) {
            EXPECT_EQ(got.consumed, 0u);
        }
    }
}

TEST(VarintBatch, OverlongVarintAnywhereFails) {
    // Eleven continuing bytes break the run wherever they sit: within the first block, across a
    // block's end, or in the tail read one at a time.
    for (std::size_t position : {0u, 3u, 40u, 63u, 64u, 130u, 400u}) {
        SCOPED_TRACE(position);
        bytes wire = mixed_varints(200, 5);
        std::size_t offset = 0;
        input_stream in(wire.data(), wire.size());
        for (std::size_t i = 0; i < position && !in.empty(); ++i) {
            std::uint64_t v;
            ASSERT_FALSE(read_varint64(in, v));
        }
        offset = wire.size() - in.left;
        wire.insert(wire.begin() + static_cast<std::ptrdiff_t>(offset), 11, 0xFF);
        expect_same(wire, 201);
        EXPECT_EQ(batched(wire, 201).ec, testing::short_input);
    }
}

TEST(VarintBatch, WidthsAtTheirLimits) {
    // A run of nine- and ten-byte values, and a run of one-byte ones, each longer than a block.
    bytes wide;
    bytes narrow(300, 0x05);
    for (int i = 0; i < 40; ++i) {
        wide.insert(wide.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
        wide.insert(wide.end(), {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x03});
    }
    expect_same(wide, 80);
    expect_same(narrow, 300);
    for (varint_run_reader reader : readers()) {
        std::vector<std::uint64_t> values(80);
        input_stream in(wide.data(), wide.size());
        ASSERT_FALSE(reader(in, values.data(), values.size()));
        EXPECT_EQ(values[0], 0x7FFFFFFFFFFFFFFFull);
        EXPECT_EQ(values[1], 0x8000000000000000ull);  // the tenth byte's bit 1 lies beyond 64 bits
        EXPECT_TRUE(in.empty());
    }
}

}  // namespace
}  // namespace mvl::serialization
