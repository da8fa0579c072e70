/*
 * Exercises sealing and unsealing with AES-256-GCM through a fixture that holds one set of session
 * keys. Each Sealing test loads a key and a start nonce, seals, and then inspects the blob, the
 * stored send_nonce or the unsealed plaintext. A successful seal steps the nonce inside the keys
 * object, so the order of calls within a test decides which nonce a blob carries. The last test
 * needs no cipher and checks wiping and the shared empty key set.
 */
#include "runtime/crypto/session_keys.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstddef>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/crypto/crypto_testing.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/memory/buffer.h"

namespace {

using mvl::crypto::testing::bytes;
using mvl::crypto::testing::from_hex;

// Length errors compare equal to this generic code; a blob that fails authentication gives
// crypto_error::authentication_failed instead.
const auto generic_invalid = boost::system::errc::make_error_code(boost::system::errc::invalid_argument);

class Sealing : public ::testing::Test {
protected:
    void SetUp() override {
        // libsodium detects the processor features in sodium_init, so the availability query has
        // to come after it. A fatal failure or a skip here keeps the test body from running.
        ASSERT_GE(sodium_init(), 0);
        if (crypto_aead_aes256gcm_is_available() == 0) GTEST_SKIP() << "no AES-256-GCM on this processor";
    }
    // Receive and send keys equal, so a blob sealed here opens here.
    void load(const bytes& key, const bytes& nonce) {
        // The nonce passed in is the one before the first to be used, because seal steps it before
        // encrypting.
        ASSERT_TRUE(keys.set(std::span<const std::uint8_t, 32>(key.data(), 32),
                             std::span<const std::uint8_t, 32>(key.data(), 32),
                             std::span<const std::uint8_t, 12>(nonce.data(), 12)));
    }
    mvl::crypto::session_keys keys;
};

TEST_F(Sealing, GoldenBlob) {
    // AES-256-GCM, zero key, zero nonce, 16 zero bytes; a nonce of all FF steps (wrapping) to zero.
    load(bytes(32, 0), bytes(12, 0xFF));
    bytes blob;
    ASSERT_FALSE(mvl::crypto::seal(blob, keys, bytes(16, 0)));
    // Twelve bytes of nonce, sixteen of ciphertext and sixteen of tag, 44 in all.
    EXPECT_EQ(blob, from_hex("000000000000000000000000"
                             "cea7403d4d606b6e074ec5d3baf39d18"
                             "d0d1c8a799996bf0265b98b5d48ab919"));
    bytes plain;
    ASSERT_FALSE(mvl::crypto::unseal(plain, keys, blob));
    EXPECT_EQ(plain, bytes(16, 0));
}

TEST_F(Sealing, OneByteAndNonceSteps) {
    bytes nonce(12, 0xFF);
    nonce[11] = 0x00;  // eleven FF then 00: the increment carries across all 12 bytes
    load(bytes(32, 7), nonce);
    bytes first, second;
    ASSERT_FALSE(mvl::crypto::seal(first, keys, bytes{0x42}));
    // 12 nonce + 1 ciphertext + 16 tag = 29.
    ASSERT_EQ(first.size(), 29u);
    bytes expected_nonce(12, 0x00);
    expected_nonce[11] = 0x01;
    EXPECT_EQ(bytes(first.begin(), first.begin() + 12), expected_nonce);
    // send_nonce keeps the nonce last used, not the next one, so it equals the front of the newest
    // blob.
    EXPECT_EQ(bytes(keys.send_nonce.begin(), keys.send_nonce.end()), expected_nonce);

    ASSERT_FALSE(mvl::crypto::seal(second, keys, bytes{0x42}));
    EXPECT_NE(first, second);
    // Byte 0 is the least significant, so the second step turns 00 .. 00 01 into 01 00 .. 00 01.
    expected_nonce[0] = 0x01;
    EXPECT_EQ(bytes(second.begin(), second.begin() + 12), expected_nonce);

    bytes plain;
    ASSERT_FALSE(mvl::crypto::unseal(plain, keys, second));
    EXPECT_EQ(plain, bytes{0x42});
}

TEST_F(Sealing, RoundTripThroughLibraryBuffers) {
    load(bytes(32, 5), bytes(12, 0));
    // Less than one 16-byte AES block, one block and a part, three whole blocks, and a long
    // message that ends in a part (5000 = 312 * 16 + 8).
    for (std::size_t n : {std::size_t{1}, std::size_t{20}, std::size_t{48}, std::size_t{5000}}) {
        bytes message(n);
        for (std::size_t i = 0; i < n; ++i) message[i] = static_cast<std::uint8_t>(i * 7);
        mvl::buffer blob, plain;
        ASSERT_FALSE(mvl::crypto::seal(blob, keys, message));
        ASSERT_EQ(blob.size(), n + 28);
        ASSERT_FALSE(mvl::crypto::unseal(plain, keys, {blob.data(), blob.size()}));
        EXPECT_EQ(bytes(plain.data(), plain.data() + plain.size()), message) << n;
    }
}

TEST_F(Sealing, BadLengthsAndTampering) {
    load(bytes(32, 1), bytes(12, 0));
    const bytes stale{1, 2, 3};
    bytes out = stale;
    EXPECT_EQ(mvl::crypto::seal(out, keys, bytes{}), generic_invalid);
    EXPECT_TRUE(out.empty()) << "a failed seal leaves no bytes behind";
    // 28 bytes are a nonce and a tag with nothing between them; as an empty plaintext cannot be
    // sealed, 29 is the shortest blob.
    for (std::size_t n : {std::size_t{28}, std::size_t{3}, std::size_t{0}}) {
        out = stale;
        EXPECT_EQ(mvl::crypto::unseal(out, keys, bytes(n, 0)), generic_invalid) << n;
        EXPECT_TRUE(out.empty()) << "a refused blob leaves no earlier plaintext behind, " << n << " bytes";
    }
    EXPECT_EQ(keys.send_nonce, (std::array<std::uint8_t, 12>{})) << "a refused seal does not step the nonce";
    // One byte of plaintext needs 29 bytes of output.
    std::uint8_t small[10];
    EXPECT_EQ(mvl::crypto::seal_into(small, keys, bytes{1}), generic_invalid);  // output of the wrong size

    bytes blob;
    const bytes message{'s', 'e', 'c', 'r', 'e', 't', '!'};
    ASSERT_FALSE(mvl::crypto::seal(blob, keys, message));
    // The 35-byte blob is changed at both ends of the nonce, at the first ciphertext byte and at
    // the last tag byte. A changed nonce has to fail too, since unseal takes it from the blob.
    for (std::size_t at : {std::size_t{0}, std::size_t{11}, std::size_t{12}, blob.size() - 1}) {
        bytes changed = blob;
        changed[at] ^= 0x01;
        bytes plain;
        EXPECT_EQ(mvl::crypto::unseal(plain, keys, changed),
                  mvl::crypto::make_error(mvl::crypto::crypto_error::authentication_failed))
            << "byte " << at;
        EXPECT_TRUE(plain.empty()) << "no unauthenticated byte may remain, byte " << at;

        // Seven bytes prefilled with AA, so zeros afterwards can come only from unseal_into.
        std::vector<std::uint8_t> fixed(changed.size() - 28, 0xAA);
        EXPECT_TRUE(mvl::crypto::unseal_into(fixed, keys, changed));
        EXPECT_EQ(fixed, bytes(fixed.size(), 0)) << "the fixed output is zeroed, byte " << at;
    }
}

TEST_F(Sealing, ConcurrentSealsNeverShareANonce) {
    load(bytes(32, 3), bytes(12, 0));
    constexpr int threads = 8, per_thread = 500;
    // Sized before the threads start: each thread appends to its own element and needs no lock,
    // which leaves keys as the object they contend for.
    std::vector<std::vector<bytes>> nonces(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                bytes blob;
                // A failed seal records nothing, which leaves fewer than 4000 nonces and fails the
                // count below.
                if (!mvl::crypto::seal(blob, keys, bytes{1, 2, 3}))
                    nonces[t].emplace_back(blob.begin(), blob.begin() + 12);
            }
        });
    }
    for (auto& w : workers) w.join();
    // Kept as strings: GCC 12 at -O3 falsely reports an oversized memcmp when ordering byte vectors.
    std::set<std::string> distinct;
    for (const auto& v : nonces)
        for (const auto& n : v) distinct.emplace(n.begin(), n.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threads * per_thread));
    // 8 * 500 = 4000 = 0x0FA0 steps from zero, so byte 0 is A0, byte 1 is 0F and the rest stay 0.
    bytes last(12, 0);
    last[0] = static_cast<std::uint8_t>((threads * per_thread) & 0xFF);
    last[1] = static_cast<std::uint8_t>((threads * per_thread) >> 8);
    EXPECT_EQ(bytes(keys.send_nonce.begin(), keys.send_nonce.end()), last);
}

TEST(SessionKeys, WipeAndEmptySet) {
    mvl::crypto::session_keys keys;
    // Filled with a nonzero value so that the zeros checked below must come from wipe.
    keys.receive_key.fill(9);
    keys.send_key.fill(9);
    keys.send_nonce.fill(9);
    keys.flag = 1;
    keys.wipe();
    EXPECT_EQ(keys.receive_key, (std::array<std::uint8_t, 32>{}));
    EXPECT_EQ(keys.send_key, (std::array<std::uint8_t, 32>{}));
    EXPECT_EQ(keys.send_nonce, (std::array<std::uint8_t, 12>{}));
    EXPECT_EQ(keys.flag, 0);
    const auto& empty = mvl::crypto::empty_session_keys();
    // Equal addresses show that both calls return a reference to one object.
    EXPECT_EQ(&empty, &mvl::crypto::empty_session_keys());
    EXPECT_EQ(empty.send_key, (std::array<std::uint8_t, 32>{}));
}

}  // namespace
