/*
 * Checks the Skein-256 hash against fixed digests, then the entry ids and keys that are built on
 * it. Small helpers make patterned inputs and turn digests into hex, so expected values can be
 * written as text. The hash is run both in one call and through init, update and final, with the
 * input cut at many places. The id tests then tie make_id to the same digest function and fix how
 * an id is printed and when a key counts as empty.
 */
#include "runtime/crypto/skein256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/names/entry_id.h"
#include "runtime/names/entry_key.h"

namespace {

// High nibble first, two lower-case digits per byte, so 0x0B gives "0b".
std::string hex(const std::uint8_t* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Counts down from first, one per byte: (0xFF, 32) gives FF down to E0. The cast wraps below zero.
std::vector<std::uint8_t> descending(int first, std::size_t n) {
    std::vector<std::uint8_t> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<std::uint8_t>(first - static_cast<int>(i)));
    return v;
}

// Counts up from 0 and restarts at modulus. With 251, which shares no factor with the 32-byte
// block, the 1000-byte input has no two equal blocks, so blocks compressed in the wrong order
// would change the digest.
std::vector<std::uint8_t> ramp(std::size_t n, unsigned modulus = 256) {
    std::vector<std::uint8_t> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<std::uint8_t>(i % modulus));
    return v;
}

std::string digest_hex(const std::vector<std::uint8_t>& in) {
    const auto d = mvl::util::skein256::digest(in);
    return hex(d.data(), d.size());
}

// Skein 1.3 Skein-256-256 known answers: the published vectors (empty; FF; FF..E0; FF..C0) and
// digests computed by a separate implementation written from the algorithm description.
TEST(Skein256, KnownAnswers) {
    struct row {
        const char* what;
        std::vector<std::uint8_t> input;
        const char* digest;
    };
    // The lengths sit around the block size: 32 bytes stay buffered until final, 33 force one
    // compression in update, and 64 compress one block and hold back a full second one.
    const row rows[] = {
        {"empty", {}, "c8877087da56e072870daa843f176e9453115929094c3a40c463a196c29bf7ba"},
        {"one byte 00", {0x00}, "34e2b65bf0be667ca5deba82c37cb253eb9f8474f3426ba622a25219fd182433"},
        {"one byte FF", {0xFF}, "0b98dcd198ea0e50a7a244c444e25c23da30c10fc9a1f270a6637f1f34e67ed2"},
        {"32 bytes FF..E0", descending(0xFF, 32),
         "8d0fa4ef777fd759dfd4044e6f6a5ac3c774aec943dcfc07927b723b5dbf408b"},
        {"64 bytes FF..C0", descending(0xFF, 64),
         "df28e916630d0b44c4a849dc9a02f07a07cb30f732318256b15d865ac4ae162f"},
        {"32 bytes 00..1F", ramp(32), "d8b5bb947fc0e5c299c417ab942a18813f83b2e653716408a5f560739ea25840"},
        {"33 bytes", ramp(33), "a26b738e9b4e6632245ef7664683b8bd02cef487fc8bf29305a652eb2c785244"},
        {"1000 bytes", ramp(1000, 251), "14776b2047918f53b1f510a3d061218922fac348dcd9e02ee017fbb285674e2e"},
    };
    for (const auto& r : rows) EXPECT_EQ(digest_hex(r.input), r.digest) << r.what;
}

TEST(Skein256, OutputLengthsOtherThan256) {
    // 128, 160 and 224 bits load stored chaining values; 512 and 13 bits process the
    // configuration block, and 512 bits takes two output counter blocks.
    const auto hash = [](std::uint32_t bits, const std::vector<std::uint8_t>& in) {
        mvl::util::skein256::state s;
        mvl::util::skein256::init(s, bits);
        mvl::util::skein256::update(s, in.data(), in.size());
        // Rounded up as final does, so the 13-bit row needs two bytes and the 512-bit row 64.
        std::vector<std::uint8_t> out((bits + 7) / 8);
        mvl::util::skein256::final(s, out.data());
        return hex(out.data(), out.size());
    };
    struct row {
        std::uint32_t bits;
        const char* digest;
    };
    const row rows[] = {
        {128, "3f26759785938817fb4d30dcdb751c41"},
        {160, "ecf0bd7d21a4d467f4125b75e3eec6cf85d51887"},
        {224, "369436ad568ae0a879e59ec85971262fc7776bfabb94e9ae1eb1bf37"},
        {512,
         "a87c6ad1606bec5ec0a16da2f53bedc22ba91676e62bf81bf2f2ada80aaeea215ac4a50bf024cdde75f3075f9fb7990656e"
         "afdb27413d65e7a234c88b170c5fc"},
        {13, "b96c"},
    };
    // The input is the single byte FF in each row, so only the output length varies.
    for (const auto& r : rows) EXPECT_EQ(hash(r.bits, {0xFF}), r.digest) << r.bits;
}

TEST(Skein256, SplitUpdatesGiveTheSameDigest) {
    const auto input = ramp(200);
    const auto whole = mvl::util::skein256::digest(input);
    // Each row adds up to 200. In {32, 32, 136} the second piece meets a full buffer, {64, 0, 136}
    // has an empty update in the middle, and {5, 27, 1, ...} fills the block exactly before one
    // more byte pushes it out.
    const std::vector<std::vector<std::size_t>> splits = {
        {0, 200},  {1, 199},      {31, 169},    {32, 168},
        {33, 167}, {32, 32, 136}, {64, 0, 136}, {5, 27, 1, 31, 32, 104},
        {199, 1},  {100, 100},
    };
    for (const auto& split : splits) {
        mvl::util::skein256::state s;
        mvl::util::skein256::init(s, 256);
        std::size_t at = 0;
        for (std::size_t n : split) {
            mvl::util::skein256::update(s, input.data() + at, n);
            at += n;
        }
        // Guards the table itself: a row with a wrong sum would hash other input than whole.
        ASSERT_EQ(at, input.size());
        std::array<std::uint8_t, 32> out{};
        mvl::util::skein256::final(s, out.data());
        EXPECT_EQ(out, whole) << "split of " << split.size() << " pieces, first " << split[0];
    }
    // Byte by byte.
    mvl::util::skein256::state s;
    mvl::util::skein256::init(s, 256);
    // A block is compressed when the 33rd, 65th, .. byte arrives; after 200 bytes six blocks are
    // done and 8 bytes wait for final.
    for (auto b : input) mvl::util::skein256::update(s, &b, 1);
    std::array<std::uint8_t, 32> out{};
    mvl::util::skein256::final(s, out.data());
    EXPECT_EQ(out, whole);
}

// The length given to make_id includes the terminating NUL, so "a" is hashed as the two bytes 61
// 00. The empty name is hashed as one 00 byte and gives the same digest as the "one byte 00" row
// above.
TEST(EntryId, HashesTheNameWithItsNul) {
    const auto a = mvl::chord::make_id("a", 2);
    EXPECT_EQ(hex(a.data(), a.size()), "cb91a3cec760cbaa62ab4696180b4992c430353b38a8f745fba079270d2adb91");
    const std::uint8_t a_nul[] = {'a', 0};
    EXPECT_EQ(a, mvl::util::skein256::digest(a_nul));
    const auto empty_name = mvl::chord::make_id("", 1);
    EXPECT_EQ(hex(empty_name.data(), 32), "34e2b65bf0be667ca5deba82c37cb253eb9f8474f3426ba622a25219fd182433");
}

// An id prints as four 64-bit little-endian words, the highest first, in hex without leading
// zeros. In the ordered row bytes 0 to 7 form 0706050403020100, which prints as 706050403020100.
TEST(EntryId, TextForm) {
    struct row {
        mvl::chord::entry_id id;
        const char* text;
    };
    mvl::chord::entry_id ordered{};
    for (int i = 0; i < 32; ++i) ordered[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    mvl::chord::entry_id low_only{};
    // Byte 0 is the low end of the last group, and byte 31 below is the high end of the first.
    low_only[0] = 0x01;
    mvl::chord::entry_id high_only{};
    high_only[31] = 0xAB;
    const row rows[] = {
        {{}, "0-0-0-0"},
        {ordered, "1f1e1d1c1b1a1918-1716151413121110-f0e0d0c0b0a0908-706050403020100"},
        {low_only, "0-0-0-1"},
        {high_only, "ab00000000000000-0-0-0"},
    };
    for (const auto& r : rows) EXPECT_EQ(mvl::chord::id_to_string(r.id), r.text);
}

TEST(EntryKey, FromNameAndEmpty) {
    const mvl::api::entry_key key{std::string("a")};
    EXPECT_EQ(key.alias, "a");
    // Building a key from a name hashes the name with its NUL, two bytes here.
    EXPECT_EQ(key.id, mvl::chord::make_id("a", 2));
    EXPECT_FALSE(key.empty());

    const mvl::api::entry_key none;
    EXPECT_EQ(none.id, mvl::chord::entry_id{});
    EXPECT_TRUE(none.alias.empty());
    EXPECT_TRUE(none.empty());

    // The key of the empty name is not the empty key: its id is the digest of one NUL.
    const mvl::api::entry_key empty_name{std::string()};
    EXPECT_EQ(empty_name.id, mvl::chord::make_id("", 1));
    // The alias is blank here as it is in none, so empty() cannot be judging by the alias alone.
    EXPECT_FALSE(empty_name.empty());
}

}  // namespace
