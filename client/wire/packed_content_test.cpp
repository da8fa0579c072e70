#include "client/wire/packed_content.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "runtime/serialization/serialization_testing.h"

namespace mvl::client {
namespace {

using serialization::testing::bytes;
using serialization::testing::hex;
using serialization::testing::to_hex;

bytes packed(const bytes& input, int compression) {
    packed_content p(input, compression);
    p.pack();
    return bytes(p.output().begin(), p.output().end());
}

bytes unpacked(const bytes& input, packed_content::unpack_outcome* outcome = nullptr) {
    packed_content p(input, 1);
    const auto o = p.unpack();
    if (outcome) *outcome = o;
    return bytes(p.output().begin(), p.output().end());
}

bytes random_bytes(std::size_t n) {
    std::mt19937 gen(12345);
    bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(gen());
    return b;
}

TEST(PackedContent, PacksOnlyWhatShrinks) {
    struct pack_case {
        const char* name;
        bytes input;
        int compression;
        bool sent_packed;
    };
    const pack_case cases[] = {
        {"63 equal bytes", bytes(63, 'a'), 1, false},
        {"64 equal bytes", bytes(64, 'a'), 1, true},
        {"64 equal bytes, compression off", bytes(64, 'a'), 0, false},
        {"1000 random bytes", random_bytes(1000), 1, false},
        {"100000 zeros", bytes(100000, 0), 1, true},
        {"empty", bytes(), 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        packed_content p(c.input, c.compression);
        p.pack();
        EXPECT_EQ(p.output().data() != c.input.data(), c.sent_packed);
        EXPECT_EQ(bool(p.buffer()), c.sent_packed);
        if (c.sent_packed) {
            EXPECT_LT(p.output().size(), c.input.size());
            const bytes out(p.output().begin(), p.output().end());
            EXPECT_EQ(unpacked(out), c.input);
        }
    }
}

TEST(PackedContent, GoldenPackedForm) {
    // Magic, the size 64, then the LZ4 block: one literal, a match of 58 at offset 1, five literals.
    EXPECT_EQ(to_hex(packed(bytes(64, 'a'), 1)), "42 42 40 00 00 00 1F 61 01 00 27 50 61 61 61 61 61");
    packed_content::unpack_outcome outcome{};
    EXPECT_EQ(unpacked(hex("42 42 40 00 00 00 1F 61 01 00 27 50 61 61 61 61 61"), &outcome), bytes(64, 'a'));
    EXPECT_EQ(outcome, packed_content::unpack_outcome::unpacked);
}

TEST(PackedContent, ContentBeginningWithTheMagicAlwaysTravelsPacked) {
    // A stored content that is itself a valid packed form: sent raw it would come back unpacked.
    const bytes looks_packed = packed(bytes(64, 'a'), 1);
    const bytes short_magic = hex("42 42 01 00 00 00 10 78");
    for (const bytes& content : {looks_packed, short_magic, hex("42 42")}) {
        SCOPED_TRACE(to_hex(content));
        for (int compression : {0, 1}) {
            const bytes sent = packed(content, compression);
            ASSERT_NE(sent, content);
            EXPECT_EQ(to_hex(bytes(sent.begin(), sent.begin() + 2)), "42 42");
            packed_content::unpack_outcome outcome{};
            EXPECT_EQ(unpacked(sent, &outcome), content);
            EXPECT_EQ(outcome, packed_content::unpack_outcome::unpacked);
        }
    }
    // One magic byte is not the magic.
    EXPECT_EQ(packed(hex("42 43 44"), 1), hex("42 43 44"));
}

TEST(PackedContent, UnpackHandsOnWhatDoesNotUnpackExactly) {
    struct unpack_case {
        const char* name;
        bytes input;
        packed_content::unpack_outcome outcome;
    };
    using o = packed_content::unpack_outcome;
    const unpack_case cases[] = {
        {"no magic", hex("41 42 40 00 00 00 1F 61"), o::raw},
        {"shorter than the header", hex("42 42 40 00 00"), o::raw},
        {"size does not match", hex("42 42 41 00 00 00 1F 61 01 00 27 50 61 61 61 61 61"), o::malformed},
        {"size 0", hex("42 42 00 00 00 00 1F 61"), o::malformed},
        {"size at the limit", hex("42 42 00 00 00 7E 1F 61"), o::malformed},
        // 2 GiB - 1 claimed from 11 compressed bytes: refused before any allocation.
        {"size beyond what the bytes can produce", hex("42 42 FF FF FF 7D 1F 61 01 00 27 50 61 61 61 61 61"),
         o::malformed},
        {"corrupt block", hex("42 42 40 00 00 00 FF FF FF FF FF"), o::malformed},
        {"header only", hex("42 42 40 00 00 00"), o::malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        packed_content p(c.input, 1);
        EXPECT_EQ(p.unpack(), c.outcome);
        EXPECT_EQ(p.output().data(), c.input.data());
        EXPECT_EQ(p.output().size(), c.input.size());
        EXPECT_FALSE(p.buffer());
    }
}

}  // namespace
}  // namespace mvl::client
