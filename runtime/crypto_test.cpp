/*
 * Tests sealing, session keys and the text form of key pairs, calling libsodium directly to
 * initialise it and to derive a public key for comparison. The Sealing tests share a fixture whose
 * keys object steps its nonce on each successful seal, so later expectations in a test depend on
 * the seals before them. The KeyText tests decode a known key pair from text, require that refused
 * text leaves the old keys in place, and compare a generated pair with its derivation. The
 * destruction test reads an object's storage after its destructor has run.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sodium.h>

#include "runtime/buffer.h"
#include "runtime/error_categories.h"
#include "runtime/key_text.h"
#include "runtime/session_keys.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Takes two digits at a time; an odd last digit is ignored, and empty text gives no bytes.
bytes from_hex(std::string_view h) {
    bytes out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

// Expected for lengths that cannot be right. Equality of error codes covers the category as well
// as the value, so a crypto_error would not match.
const auto generic_invalid = boost::system::errc::make_error_code(boost::system::errc::invalid_argument);

class Sealing : public ::testing::Test {
protected:
    void SetUp() override {
        // Must precede the AES query, whose answer depends on what sodium_init found out about the
        // processor.
        ASSERT_GE(sodium_init(), 0);
        if (crypto_aead_aes256gcm_is_available() == 0) GTEST_SKIP() << "no AES-256-GCM on this processor";
    }
    // Receive and send keys equal, so a blob sealed here opens here.
    void load(const bytes& key, const bytes& nonce) {
        // Spans of fixed extent 32 and 12 do not check the vectors' sizes, so callers must pass
        // exactly a 32-byte key and a 12-byte nonce.
        ASSERT_TRUE(keys.set(std::span<const std::uint8_t, 32>(key.data(), 32), std::span<const std::uint8_t, 32>(key.data(), 32),
                             std::span<const std::uint8_t, 12>(nonce.data(), 12)));
    }
    mvl::crypto::session_keys keys;
};

TEST_F(Sealing, GoldenBlob) {
    // AES-256-GCM, zero key, zero nonce, 16 zero bytes; a nonce of all FF steps (wrapping) to zero.
    load(bytes(32, 0), bytes(12, 0xFF));
    bytes blob;
    ASSERT_FALSE(mvl::crypto::seal(blob, keys, bytes(16, 0)));
    // The first group is the nonce, the second the ciphertext and the third the tag. The nonce is
    // zero because FF in all 12 bytes was stepped once before use.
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
    // Steps the nonce first: each of the eleven FF bytes rolls over to 00 and the carry lands in
    // byte 11 as 01.
    ASSERT_FALSE(mvl::crypto::seal(first, keys, bytes{0x42}));
    ASSERT_EQ(first.size(), 29u);
    bytes expected_nonce(12, 0x00);
    expected_nonce[11] = 0x01;
    EXPECT_EQ(bytes(first.begin(), first.begin() + 12), expected_nonce);
    // The stored nonce matches the blob just made, so the next seal must step it again before use.
    EXPECT_EQ(bytes(keys.send_nonce.begin(), keys.send_nonce.end()), expected_nonce);

    ASSERT_FALSE(mvl::crypto::seal(second, keys, bytes{0x42}));
    // Key and plaintext are the same as before; the new nonce alone makes the blobs differ.
    EXPECT_NE(first, second);
    expected_nonce[0] = 0x01;
    EXPECT_EQ(bytes(second.begin(), second.begin() + 12), expected_nonce);

    bytes plain;
    ASSERT_FALSE(mvl::crypto::unseal(plain, keys, second));
    EXPECT_EQ(plain, bytes{0x42});
}

TEST_F(Sealing, RoundTripThroughLibraryBuffers) {
    load(bytes(32, 5), bytes(12, 0));
    // GCM adds no padding, so each blob is exactly 28 bytes longer than its message, whether or
    // not the length is a multiple of 16.
    for (std::size_t n : {std::size_t{1}, std::size_t{20}, std::size_t{48}, std::size_t{5000}}) {
        bytes message(n);
        // 7 is odd, so the pattern runs through all 256 byte values before it repeats.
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
    // With 28 bytes there is room for the nonce and tag but no ciphertext. The length is judged
    // before authentication, so the result is the generic error and not authentication_failed.
    for (std::size_t n : {std::size_t{28}, std::size_t{3}, std::size_t{0}}) {
        out = stale;
        EXPECT_EQ(mvl::crypto::unseal(out, keys, bytes(n, 0)), generic_invalid) << n;
        EXPECT_TRUE(out.empty()) << "a refused blob leaves no earlier plaintext behind, " << n << " bytes";
    }
    // The nonce was loaded as zero and the refused seal above must have left it there.
    EXPECT_EQ(keys.send_nonce, (std::array<std::uint8_t, 12>{})) << "a refused seal does not step the nonce";
    std::uint8_t small[10];
    EXPECT_EQ(mvl::crypto::seal_into(small, keys, bytes{1}), generic_invalid);  // output of the wrong size

    bytes blob;
    const bytes message{'s', 'e', 'c', 'r', 'e', 't', '!'};
    ASSERT_FALSE(mvl::crypto::seal(blob, keys, message));
    // 7 + 28 = 35 bytes: indexes 0 and 11 bound the nonce, 12 begins the ciphertext and 34 ends
    // the tag.
    for (std::size_t at : {std::size_t{0}, std::size_t{11}, std::size_t{12}, blob.size() - 1}) {
        bytes changed = blob;
        changed[at] ^= 0x01;
        bytes plain;
        EXPECT_EQ(mvl::crypto::unseal(plain, keys, changed), mvl::crypto::make_error(mvl::crypto::crypto_error::authentication_failed))
            << "byte " << at;
        EXPECT_TRUE(plain.empty()) << "no unauthenticated byte may remain, byte " << at;

        // The caller sizes this output, so it cannot be emptied on failure as plain is; it has to
        // be zeroed instead. AA makes untouched bytes show.
        std::vector<std::uint8_t> fixed(changed.size() - 28, 0xAA);
        EXPECT_TRUE(mvl::crypto::unseal_into(fixed, keys, changed));
        EXPECT_EQ(fixed, bytes(fixed.size(), 0)) << "the fixed output is zeroed, byte " << at;
    }
}

TEST_F(Sealing, ConcurrentSealsNeverShareANonce) {
    load(bytes(32, 3), bytes(12, 0));
    constexpr int threads = 8, per_thread = 500;
    // One element per thread, created up front, so the threads never write to the same inner
    // vector.
    std::vector<std::vector<bytes>> nonces(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                bytes blob;
                if (!mvl::crypto::seal(blob, keys, bytes{1, 2, 3})) nonces[t].emplace_back(blob.begin(), blob.begin() + 12);
            }
        });
    }
    // After the joins, nonces and send_nonce can be read without a lock.
    for (auto& w : workers) w.join();
    // Kept as strings: GCC 12 at -O3 falsely reports an oversized memcmp when ordering byte vectors.
    std::set<std::string> distinct;
    for (const auto& v : nonces)
        for (const auto& n : v) distinct.emplace(n.begin(), n.end());
    // A repeated nonce or a failed seal would each leave fewer than 4000 entries.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threads * per_thread));
    bytes last(12, 0);
    // 4000 is 0x0FA0, so the low byte A0 goes first and 0F second; two bytes are enough as long as
    // the total stays below 65536.
    last[0] = static_cast<std::uint8_t>((threads * per_thread) & 0xFF);
    last[1] = static_cast<std::uint8_t>((threads * per_thread) >> 8);
    EXPECT_EQ(bytes(keys.send_nonce.begin(), keys.send_nonce.end()), last);
}

TEST(SessionKeys, WipeAndEmptySet) {
    mvl::crypto::session_keys keys;
    // Every field checked after wipe is first made nonzero, so a field that wipe skipped would
    // show.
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
    // Compares addresses: repeated calls must hand out one object, not a fresh copy.
    EXPECT_EQ(&empty, &mvl::crypto::empty_session_keys());
    EXPECT_EQ(empty.send_key, (std::array<std::uint8_t, 32>{}));
}

// RFC 7748 section 6.1: Alice's key pair.
constexpr const char* alice_secret = "dwfdEzIKpN08UxAdMmUyMz8GB5lxoQdroFr5aF10XLh=";
constexpr const char* alice_public = "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=";
// The same pair as raw bytes, which is what decoding the base64 text has to produce.
const bytes alice_secret_bytes = from_hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
const bytes alice_public_bytes = from_hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");

// Copies the fixed array into a vector so it can be compared with from_hex results and filled
// vectors.
bytes of(const mvl::crypto::key_holder& h) { return bytes(h.key.begin(), h.key.end()); }

// A secret key is written as the letter S and then the base64 of 32 bytes. Decoding it fills in
// both halves of the pair, the public key being derived from the secret one.
TEST(KeyText, DecodeSecretKey) {
    ASSERT_GE(sodium_init(), 0);
    struct row {
        std::string text;
        bool ok;
    };
    const std::string s = alice_secret;
    // Line breaks, tabs and spaces inside the base64 are skipped; a wrong or lower-case prefix
    // letter and a trailing "!" are refused. Keys of 31, 32 and 33 bytes all encode to 44
    // characters, so the text length cannot tell them apart and the decoded length has to be
    // checked.
    const row rows[] = {
        {"S" + s, true},
        // By append: GCC 12 at -O3 falsely reports overlapping copies in "literal" + temporary.
        {std::string("S").append(s, 0, 10).append("\n").append(s, 10, 20).append("\r\n\t ").append(s, 30), true},
        {"S", false},
        {"", false},
        {"P" + s, false},
        {"s" + s, false},
        {std::string("S").append(s, 0, s.size() - 1), false},  // broken padding (by append, as above)
        {"SAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", false},  // 31 bytes
        {"SAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g", false},  // 33 bytes
        {"S" + s + "!", false},
    };
    for (const auto& r : rows) {
        mvl::crypto::key_pair pair;
        // Different patterns for the two keys, so an overwritten or swapped key is noticed in the
        // refused rows.
        pair.secret_key.key.fill(0x11);
        pair.secret_key.present = true;
        pair.public_key.key.fill(0x22);
        pair.public_key.present = true;
        const auto ec = mvl::crypto::decode_secret_key(pair, r.text);
        if (r.ok) {
            EXPECT_FALSE(ec) << r.text;
            EXPECT_EQ(of(pair.secret_key), alice_secret_bytes);
            // The text holds no public key, so this value can come only from the derivation.
            EXPECT_EQ(of(pair.public_key), alice_public_bytes);
            EXPECT_TRUE(pair.secret_key.present && pair.public_key.present);
        } else {
            // All refused texts give the same error, whatever was wrong with them. The pair must
            // come through unchanged, so a decoder may not leave partial results in it.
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
    // The prefix tells the kinds of key apart: the same base64 after S is refused here, just as P
    // is refused for a secret key.
    const row rows[] = {
        {"P" + p, true},
        {std::string("P").append(p, 0, 5).append("\n\n").append(p, 5), true},  // by append, as above
        {"P", false},
        {"S" + p, false},
        {"PAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", false},  // 31 bytes
    };
    for (const auto& r : rows) {
        mvl::crypto::key_holder holder;
        // Marked as present beforehand, so a refused text must leave both the bytes and the flag
        // as they were.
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

// Generates two pairs: the secrets must differ, as two random 32-byte keys practically never
// coincide, and the public key must be the one X25519 derives from the secret.
TEST(KeyText, GeneratedPairMatchesDerivation) {
    ASSERT_GE(sodium_init(), 0);
    mvl::crypto::key_pair a, b;
    ASSERT_EQ(mvl::crypto::generate_key_pair(a), 0);
    ASSERT_EQ(mvl::crypto::generate_key_pair(b), 0);
    EXPECT_TRUE(a.public_key.present && a.secret_key.present);
    EXPECT_NE(of(a.secret_key), of(b.secret_key));
    std::array<std::uint8_t, 32> derived{};
    // Derives the public key with libsodium itself, so the check does not lean on the code under
    // test.
    ASSERT_EQ(crypto_scalarmult_base(derived.data(), a.secret_key.key.data()), 0);
    EXPECT_EQ(derived, a.public_key.key);
}

// Built in storage of our own, so the bytes can be looked at once the object has gone.
template <typename T>
bytes bytes_left_after_destruction(void (*fill)(T&)) {
    // Aligned for T because the object is built in place here; the array outlives the object.
    alignas(T) unsigned char storage[sizeof(T)];
    T* object = new (storage) T;
    fill(*object);
    // Called by hand because placement new has no matching delete; this ends the object but keeps
    // its storage.
    object->~T();
    return bytes(storage, storage + sizeof(T));
}

TEST(KeyText, DestroyedKeysAreWiped) {
    // T is named explicitly because it cannot be deduced from a lambda, which converts to the
    // function pointer only once T is known.
    const auto holder = bytes_left_after_destruction<mvl::crypto::key_holder>([](mvl::crypto::key_holder& h) {
        h.key.fill(0x5A);
        h.present = true;
    });
    // Looks only at the 32 key bytes, found by their offset; what becomes of present is not
    // checked.
    EXPECT_EQ(bytes(holder.begin() + offsetof(mvl::crypto::key_holder, key), holder.begin() + offsetof(mvl::crypto::key_holder, key) + 32),
              bytes(32, 0));

    const auto keys = bytes_left_after_destruction<mvl::crypto::session_keys>([](mvl::crypto::session_keys& k) {
        k.receive_key.fill(0x5A);
        // The states are filled as raw bytes, since only their being cleared matters and they are
        // never used for encryption here.
        std::memset(&k.receive_state, 0x5A, sizeof k.receive_state);
        k.send_key.fill(0x5A);
        std::memset(&k.send_state, 0x5A, sizeof k.send_state);
        k.send_nonce.fill(0x5A);
        k.flag = 1;
    });
    // Keys, states and nonce: every byte before the flag.
    const std::size_t secret_end = offsetof(mvl::crypto::session_keys, flag);
    // The range runs from the start of the object to flag and includes any padding between the
    // members. A member added before flag must therefore be wiped too, while one added after it
    // would not be covered.
    EXPECT_EQ(bytes(keys.begin(), keys.begin() + secret_end), bytes(secret_end, 0));
}

TEST(KeyText, WipeClearsKeyAndFlag) {
    mvl::crypto::key_holder holder;
    holder.key.fill(0x55);
    holder.present = true;
    // Unlike the destruction test, this calls wipe on a live object and also requires present to
    // be cleared, so a wiped holder does not pass for a loaded one.
    holder.wipe();
    EXPECT_EQ(of(holder), bytes(32, 0));
    EXPECT_FALSE(holder.present);
}

}  // namespace
