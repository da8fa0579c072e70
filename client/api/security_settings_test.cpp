// The handle's security settings: a text that does not decode changes nothing, a good one replaces
// the old setting.
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <string>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/api/handle_testing.h"

namespace {

using opened = mvl::api::testing::opened_handle;

// Builds a key text as the setters expect it: 32 bytes become 44 Base64 characters with padding,
// 45 with the letter. The buffer must also hold the terminating zero, since the result is appended
// as a C string.
std::string key_text(char letter, const std::uint8_t* bytes, std::size_t size) {
    char encoded[128] = {};
    sodium_bin2base64(encoded, sizeof encoded, bytes, size, sodium_base64_VARIANT_ORIGINAL);
    return std::string(1, letter) + encoded;
}

// Gives consecutive byte values from the given start, so different starts make different keys:
// filled(3) runs from 3 to 34 and filled(90) from 90 to 121.
std::array<std::uint8_t, 32> filled(std::uint8_t first) {
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i);
    return key;
}

// Texts that must never replace a key: wrong letter, not Base64, 31 and 33 bytes, empty payload.
std::vector<std::string> bad_texts(char letter) {
    const auto k = filled(40);
    // Only the letter is wrong in this text; its payload is a full 32 bytes, so a setter that
    // ignored the letter would accept it.
    const char other = letter == 'P' ? 'S' : 'P';
    return {key_text(other, k.data(), k.size()), std::string(1, letter) + "not*base64!",
            key_text(letter, k.data(), 31),
            key_text(letter, filled(1).data(), 32) + "QQ==", std::string(1, letter)};
}

// The stored key is read back after each refusal, not just once at the end, so the trace names the
// text that disturbed it. The second good key then shows that the setter still replaces.
TEST(SecuritySettings, BadClusterKeyTextsKeepTheKeySetBefore) {
    opened o;
    mvl::api::handle& h = o.object();
    const auto first = filled(3);
    ASSERT_EQ(h.set_cluster_public_key(key_text('P', first.data(), first.size())), MVL_SUCCESS);
    const std::vector<std::uint8_t> expected(first.begin(), first.end());
    ASSERT_EQ(h.cluster_public_key(), expected);
    for (const std::string& text : bad_texts('P')) {
        SCOPED_TRACE(text);
        EXPECT_EQ(h.set_cluster_public_key(text), MVL_E_INVALID_CRYPTO_KEY);
        EXPECT_EQ(h.cluster_public_key(), expected);
    }
    const auto second = filled(90);
    EXPECT_EQ(h.set_cluster_public_key(key_text('P', second.data(), second.size())), MVL_SUCCESS);
    EXPECT_EQ(h.cluster_public_key(), std::vector<std::uint8_t>(second.begin(), second.end()));
}

TEST(SecuritySettings, BadCredentialsKeepTheNameAndKeyPairSetBefore) {
    opened o;
    mvl::api::handle& h = o.object();
    const auto secret = filled(11);
    ASSERT_EQ(h.set_user_credentials("dana", key_text('S', secret.data(), secret.size())), MVL_SUCCESS);
    // A copy, so the values to compare with stay put whatever the later calls do to the handle.
    const mvl::crypto::key_pair before = h.security().user_keys;
    ASSERT_TRUE(before.secret_key.present);
    // Only the secret key was passed in, so a public key being present shows that the call derived
    // it.
    ASSERT_TRUE(before.public_key.present);
    EXPECT_EQ(before.secret_key.key, secret);
    // Reads the settings from the handle afresh at each call and covers the name and both halves
    // of the pair, because a partial update could change just one of them.
    const auto unchanged = [&] {
        EXPECT_EQ(h.security().user_name, "dana");
        EXPECT_EQ(h.security().user_keys.secret_key.key, before.secret_key.key);
        EXPECT_EQ(h.security().user_keys.public_key.key, before.public_key.key);
        EXPECT_TRUE(h.security().user_keys.secret_key.present);
        EXPECT_TRUE(h.security().user_keys.public_key.present);
    };
    for (const std::string& text : bad_texts('S')) {
        SCOPED_TRACE(text);
        // The name is a valid one and differs from "dana", so storing it before the key is decoded
        // would be noticed.
        EXPECT_EQ(h.set_user_credentials("erin", text), MVL_E_INVALID_CRYPTO_KEY);
        unchanged();
    }
    // The name is checked before the key: a good key with a bad name changes nothing either.
    const auto other = filled(77);
    const std::string good = key_text('S', other.data(), other.size());
    // The lengths just outside the accepted range, 0 and 121; the 120 characters used below are
    // the longest that pass.
    for (const std::string& name : {std::string(), std::string(121, 'u')}) {
        SCOPED_TRACE(name.size());
        EXPECT_EQ(h.set_user_credentials(name, good), MVL_E_INVALID_ARGUMENT);
        unchanged();
    }
    const std::string longest(120, 'u');
    ASSERT_EQ(h.set_user_credentials(longest, good), MVL_SUCCESS);
    EXPECT_EQ(h.security().user_name, longest);
    EXPECT_EQ(h.security().user_keys.secret_key.key, other);
    // The public half has to follow the new secret key; a leftover one would no longer match it.
    EXPECT_NE(h.security().user_keys.public_key.key, before.public_key.key);
}

// Both key texts are a letter with no payload, which the tests above list as invalid. Getting the
// handle error rather than the key error shows which check comes first.
TEST(SecuritySettings, InvalidHandleIsRefusedBeforeTheText) {
    EXPECT_EQ(mvl_option_set_cluster_public_key(nullptr, "P"), MVL_E_INVALID_HANDLE);
    EXPECT_EQ(mvl_option_set_user_credentials(nullptr, "dana", "S"), MVL_E_INVALID_HANDLE);
}

}  // namespace
