// The client's X25519 key pair and the key texts of the security files.
//
// - A key text is "S" (secret key) or "P" (public key) followed by the 32 key bytes in standard
//   Base64 with padding; newline, tab, space and carriage return inside it are ignored.
// - A key holder's present flag is set only when the whole write succeeded; a malformed text
//   leaves the holder as it was.
// - Secret bytes are wiped (sodium_memzero) whenever a holder is overwritten or destroyed, and
//   the decoding scratch of a secret key is wiped too.
// Threads: a holder is a plain value; do not write one from two threads at once.
#pragma once

#include <array>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <string_view>

namespace mvl::crypto {

struct key_holder {
    std::array<std::uint8_t, 32> key{};
    bool present{false};

    key_holder() = default;
    key_holder(const key_holder&) = default;
    key_holder& operator=(const key_holder& other);
    ~key_holder();
    // Clears the flag and wipes the key.
    void wipe() noexcept;
};

struct key_pair {
    key_holder public_key;
    key_holder secret_key;
};

// Fills the secret key with random bytes and derives the public key; returns libsodium's result
// of the base-point product (0 on success). Both flags are set only on success.
int generate_key_pair(key_pair& pair) noexcept;

// "S" + Base64 of 32 bytes: the secret key, and the public key derived from it. Crypto error 1 on
// a malformed text (the pair is unchanged) or a failed derivation (the new secret key stays in
// place with neither flag set).
boost::system::error_code decode_secret_key(key_pair& pair, std::string_view text);
// "P" + Base64 of 32 bytes. Crypto error 1 on any failure, the holder unchanged.
boost::system::error_code decode_public_key(key_holder& holder, std::string_view text);

}  // namespace mvl::crypto
