/*
 * Creates X25519 key pairs and reads keys from their marked Base64 texts. Both decoders work into
 * a local array through one shared helper and touch the caller's holder only once the text has
 * proved good. Present flags are lowered before key bytes change and raised last, so a failed
 * derivation leaves neither flag set.
 */
#include "runtime/crypto/key_text.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "runtime/errors/layer_categories.h"

namespace mvl::crypto {

static_assert(crypto_scalarmult_BYTES == 32 && crypto_scalarmult_SCALARBYTES == 32);

namespace {

// Characters a key text may carry between its Base64 groups (the file layout's line breaks).
constexpr const char* ignored_characters = "\n\t \n\r";

// Decodes text after its leading marker into exactly 32 bytes, or returns false.
bool decode_key_text(std::string_view text, char marker, std::array<std::uint8_t, 32>& key,
                     bool wipe_scratch) {
    if (text.empty() || text.front() != marker) return false;
    const std::string_view rest = text.substr(1);
    // One byte per character is more than Base64 can decode to, so an overlong key fails on its
    // decoded size and not for lack of room.
    std::vector<std::uint8_t> scratch(rest.size());
    std::size_t decoded = 0;
    // With no end pointer given, libsodium fails unless the whole text was consumed, so trailing
    // characters are refused.
    const bool ok =
        !rest.empty() &&
        sodium_base642bin(scratch.data(), scratch.size(), rest.data(), rest.size(), ignored_characters,
                          &decoded, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0 &&
        decoded == key.size();
    if (ok) std::memcpy(key.data(), scratch.data(), key.size());
    // Done after a failure as well, since part of the secret may already have been decoded.
    if (wipe_scratch && !scratch.empty()) sodium_memzero(scratch.data(), scratch.size());
    return ok;
}

}  // namespace

key_holder& key_holder::operator=(const key_holder& other) {
    // Wiping first would destroy the source in a self-assignment.
    if (this != &other) {
        wipe();
        key = other.key;
        present = other.present;
    }
    return *this;
}

key_holder::~key_holder() {
    wipe();
}

void key_holder::wipe() noexcept {
    present = false;
    sodium_memzero(key.data(), key.size());
}

int generate_key_pair(key_pair& pair) noexcept {
    pair.public_key.present = false;
    pair.secret_key.present = false;
    randombytes_buf(pair.secret_key.key.data(), pair.secret_key.key.size());
    const int result = crypto_scalarmult_base(pair.public_key.key.data(), pair.secret_key.key.data());
    if (result == 0) {
        pair.public_key.present = true;
        pair.secret_key.present = true;
    }
    return result;
}

boost::system::error_code decode_secret_key(key_pair& pair, std::string_view text) {
    std::array<std::uint8_t, 32> key{};
    const bool ok = decode_key_text(text, 'S', key, true);
    if (!ok) {
        sodium_memzero(key.data(), key.size());
        return make_error(crypto_error::invalid_key);
    }
    pair.public_key.present = false;
    pair.secret_key.wipe();
    pair.secret_key.key = key;
    // The array has no destructor that clears it, so this copy of the secret must be wiped by
    // hand, before either way out below.
    sodium_memzero(key.data(), key.size());
    if (crypto_scalarmult_base(pair.public_key.key.data(), pair.secret_key.key.data()) != 0) {
        return make_error(crypto_error::invalid_key);
    }
    pair.public_key.present = true;
    pair.secret_key.present = true;
    return {};
}

boost::system::error_code decode_public_key(key_holder& holder, std::string_view text) {
    std::array<std::uint8_t, 32> key{};
    if (!decode_key_text(text, 'P', key, false)) return make_error(crypto_error::invalid_key);
    holder.present = false;
    holder.key = key;
    holder.present = true;
    return {};
}

}  // namespace mvl::crypto
