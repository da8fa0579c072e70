/*
 * Tests the key texts, key pair generation and the wiping of key material. The decoding tests run
 * tables of texts against holders filled beforehand with a marker byte, so that a refused text can
 * be seen to have changed nothing. The known key pair serves both as input text and as expected
 * bytes. The wiping tests look at the raw storage of objects whose destructor has already run.
 */
#include "runtime/crypto/key_text.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "runtime/crypto/crypto_testing.h"
#include "runtime/crypto/session_keys.h"
#include "runtime/errors/layer_categories.h"

namespace {

using mvl::crypto::testing::bytes;
using mvl::crypto::testing::from_hex;

// RFC 7748 section 6.1: Alice's key pair.
constexpr const char* alice_secret = "dwfdEzIKpN08UxAdMmUyMz8GB5lxoQdroFr5aF10XLh=";
constexpr const char* alice_public = "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=";
const bytes alice_secret_bytes = from_hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
const bytes alice_public_bytes = from_hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");

// Copies the key into a vector so that it can be compared with the expected vectors.
bytes of(const mvl::crypto::key_holder& h) {
    return bytes(h.key.begin(), h.key.end());
}

TEST(KeyText, DecodeSecretKey) {
    // libsodium answers 0 on the first initialisation and 1 when it was already done, so each test
    // can call this for itself and run alone or in any order.
    ASSERT_GE(sodium_init(), 0);
    struct row {
        std::string text;
        bool ok;
    };
    const std::string s = alice_secret;
    // The 31-, 32- and 33-byte keys all take 44 Base64 characters, so the length of the text
    // cannot tell them apart; only the decoded size does. The other refused rows cover a missing
    // key, an empty text, a wrong or lower-case marker, missing padding and a stray character at
    // the end.
    const row rows[] = {
        {"S" + s, true},
        // By append: GCC 12 at -O3 falsely reports overlapping copies in "literal" + temporary.
        {std::string("S").append(s, 0, 10).append("\n").append(s, 10, 20).append("\r\n\t ").append(s, 30),
         true},
        {"S", false},
        {"", false},
        {"P" + s, false},
        {"s" + s, false},
        {std::string("S").append(s, 0, s.size() - 1), false},      // broken padding (by append, as above)
        {"SAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", false},  // 31 bytes
        {"SAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g", false},  // 33 bytes
        {"S" + s + "!", false},
    };
    for (const auto& r : rows) {
        mvl::crypto::key_pair pair;
        // Different fill bytes for the two keys, with both flags set, show whether a refused text
        // touched either key or flag.
        pair.secret_key.key.fill(0x11);
        pair.secret_key.present = true;
        pair.public_key.key.fill(0x22);
        pair.public_key.present = true;
        const auto ec = mvl::crypto::decode_secret_key(pair, r.text);
        if (r.ok) {
            EXPECT_FALSE(ec) << r.text;
            EXPECT_EQ(of(pair.secret_key), alice_secret_bytes);
            // The text holds only the secret key, so this match proves that the public key was
            // derived from it.
            EXPECT_EQ(of(pair.public_key), alice_public_bytes);
            EXPECT_TRUE(pair.secret_key.present && pair.public_key.present);
        } else {
            EXPECT_EQ(ec, mvl::crypto::make_error(mvl::crypto::crypto_error::invalid_key)) << r.text;
            EXPECT_EQ(of(pair.secret_key), bytes(32, 0x11)) << "old keys stay: " << r.text;
            EXPECT_EQ(of(pair.public_key), bytes(32, 0x22)) << "old keys stay: " << r.text;
            EXPECT_TRUE(pair.secret_key.present && pair.public_key.present);
        }
    }
}

TEST(KeyText, DecodePublicKey) {
    ASSERT_GE(sodium_init(), 0);
    const std::string p = alice_public;
    struct row {
        std::string text;
        bool ok;
    };
    // The row with the S marker holds a well-formed 32-byte key, so only its marker can cause the
    // refusal.
    const row rows[] = {
        {"P" + p, true},
        {std::string("P").append(p, 0, 5).append("\n\n").append(p, 5), true},
        {"P", false},
        {"S" + p, false},
        {"PAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", false},  // 31 bytes
    };
    for (const auto& r : rows) {
        mvl::crypto::key_holder holder;
        holder.key.fill(0x33);
        holder.present = true;
        const auto ec = mvl::crypto::decode_public_key(holder, r.text);
        if (r.ok) {
            EXPECT_FALSE(ec) << r.text;
            EXPECT_EQ(of(holder), alice_public_bytes);
            EXPECT_TRUE(holder.present);
        } else {
            EXPECT_EQ(ec, mvl::crypto::make_error(mvl::crypto::crypto_error::invalid_key)) << r.text;
            EXPECT_EQ(of(holder), bytes(32, 0x33)) << "old key stays: " << r.text;
            EXPECT_TRUE(holder.present) << "old key stays: " << r.text;
        }
    }
}

// The public key is derived again directly with libsodium and must equal the generated one. Two
// pairs are made to show that the secret differs from call to call; equal ones by chance would
// take odds of 1 in 2^256.
TEST(KeyText, GeneratedPairMatchesDerivation) {
    ASSERT_GE(sodium_init(), 0);
    mvl::crypto::key_pair a, b;
    ASSERT_EQ(mvl::crypto::generate_key_pair(a), 0);
    ASSERT_EQ(mvl::crypto::generate_key_pair(b), 0);
    EXPECT_TRUE(a.public_key.present && a.secret_key.present);
    EXPECT_NE(of(a.secret_key), of(b.secret_key));
    std::array<std::uint8_t, 32> derived{};
    ASSERT_EQ(crypto_scalarmult_base(derived.data(), a.secret_key.key.data()), 0);
    EXPECT_EQ(derived, a.public_key.key);
}

// Built in storage of our own, so the bytes can be looked at once the object has gone.
template <typename T>
bytes bytes_left_after_destruction(void (*fill)(T&)) {
    // Raw storage gets no destructor call of its own, so the explicit one below is the only one.
    // The alignment is needed to construct T here, above all for the 16-byte aligned cipher
    // states.
    alignas(T) unsigned char storage[sizeof(T)];
    T* object = new (storage) T;
    fill(*object);
    object->~T();
    return bytes(storage, storage + sizeof(T));
}

TEST(KeyText, DestroyedKeysAreWiped) {
    const auto holder = bytes_left_after_destruction<mvl::crypto::key_holder>([](mvl::crypto::key_holder& h) {
        h.key.fill(0x5A);
        h.present = true;
    });
    // Only the key's 32 bytes are compared, as the flag and any padding after them need not be
    // zero.
    EXPECT_EQ(bytes(holder.begin() + offsetof(mvl::crypto::key_holder, key),
                    holder.begin() + offsetof(mvl::crypto::key_holder, key) + 32),
              bytes(32, 0));

    const auto keys =
        bytes_left_after_destruction<mvl::crypto::session_keys>([](mvl::crypto::session_keys& k) {
            // The fields are filled directly and not through set(), which fails on a processor
            // without AES-256-GCM support, so this test runs anywhere.
            k.receive_key.fill(0x5A);
            std::memset(&k.receive_state, 0x5A, sizeof k.receive_state);
            k.send_key.fill(0x5A);
            std::memset(&k.send_state, 0x5A, sizeof k.send_state);
            k.send_nonce.fill(0x5A);
            k.flag = 1;
        });
    // Keys, states and nonce: every byte before the flag.
    const std::size_t secret_end = offsetof(mvl::crypto::session_keys, flag);
    EXPECT_EQ(bytes(keys.begin(), keys.begin() + secret_end), bytes(secret_end, 0));
}

// Here the object is still alive after the wipe, so the flag can be checked through the holder
// itself.
TEST(KeyText, WipeClearsKeyAndFlag) {
    mvl::crypto::key_holder holder;
    holder.key.fill(0x55);
    holder.present = true;
    holder.wipe();
    EXPECT_EQ(of(holder), bytes(32, 0));
    EXPECT_FALSE(holder.present);
}

}  // namespace
