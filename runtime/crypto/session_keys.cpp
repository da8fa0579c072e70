/*
 * Loads the AES-256-GCM keys of a session and seals and opens message bodies with them. set() must
 * succeed first: it expands both keys into the precomputed states that sealing (send state) and
 * opening (receive state) read. Each seal also steps the shared send nonce under a spin lock and
 * writes it at the front of the blob, where the receiver finds it.
 */
#include "runtime/crypto/session_keys.h"

#include <sodium.h>

#include <cstring>
#include <thread>

#include "runtime/errors/layer_categories.h"

namespace mvl::crypto {

// The casts in sodium_state() rely on this size and alignment; a libsodium whose state differed
// would otherwise write past the fields.
static_assert(sizeof(aead_state) == sizeof(crypto_aead_aes256gcm_state));
static_assert(alignof(aead_state) == alignof(crypto_aead_aes256gcm_state));
static_assert(crypto_aead_aes256gcm_NPUBBYTES == nonce_bytes);
static_assert(crypto_aead_aes256gcm_ABYTES == tag_bytes);
static_assert(crypto_aead_aes256gcm_KEYBYTES == key_bytes);

namespace {

boost::system::error_code invalid_argument() noexcept {
    return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
}

crypto_aead_aes256gcm_state* sodium_state(aead_state& s) noexcept {
    return reinterpret_cast<crypto_aead_aes256gcm_state*>(&s);
}
const crypto_aead_aes256gcm_state* sodium_state(const aead_state& s) noexcept {
    return reinterpret_cast<const crypto_aead_aes256gcm_state*>(&s);
}

// Steps the send nonce and takes a copy of the new value, as one step for concurrent sealers.
void next_nonce(session_keys& keys, std::uint8_t* out) noexcept {
    // The section is a few instructions long: spinning costs less than any wait.
    while (keys.nonce_lock.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    // Counts the nonce as a little-endian number, stepping before the copy, so the first seal uses
    // the starting nonce plus one.
    sodium_increment(keys.send_nonce.data(), keys.send_nonce.size());
    std::memcpy(out, keys.send_nonce.data(), nonce_bytes);
    keys.nonce_lock.clear(std::memory_order_release);
}

}  // namespace

void session_keys::wipe() noexcept {
    sodium_memzero(receive_key.data(), receive_key.size());
    sodium_memzero(&receive_state, sizeof receive_state);
    sodium_memzero(send_key.data(), send_key.size());
    sodium_memzero(&send_state, sizeof send_state);
    sodium_memzero(send_nonce.data(), send_nonce.size());
    flag = 0;
}

bool session_keys::set(std::span<const std::uint8_t, key_bytes> receive,
                       std::span<const std::uint8_t, key_bytes> send,
                       std::span<const std::uint8_t, nonce_bytes> starting_nonce) noexcept {
    // Takes no lock, so no seal or unseal may be using these keys during the call.
    wipe();
    if (crypto_aead_aes256gcm_is_available() == 0) return false;
    std::memcpy(receive_key.data(), receive.data(), key_bytes);
    std::memcpy(send_key.data(), send.data(), key_bytes);
    // If either expansion fails, both keys are wiped, so a half-loaded set never remains.
    if (crypto_aead_aes256gcm_beforenm(sodium_state(receive_state), receive_key.data()) != 0 ||
        crypto_aead_aes256gcm_beforenm(sodium_state(send_state), send_key.data()) != 0) {
        wipe();
        return false;
    }
    std::memcpy(send_nonce.data(), starting_nonce.data(), nonce_bytes);
    return true;
}

session_keys& empty_session_keys() noexcept {
    // Destroyed, and so wiped, at exit.
    static session_keys keys;
    return keys;
}

boost::system::error_code seal_into(std::span<std::uint8_t> out, session_keys& keys,
                                    std::span<const std::uint8_t> plaintext) noexcept {
    const std::size_t n = plaintext.size();
    // The output must fit exactly: 100 bytes of plaintext need 128. Checking before the nonce is
    // stepped means that a refused call uses none up.
    if (n == 0 || n > max_plaintext_bytes || out.size() != n + seal_overhead) return invalid_argument();
    next_nonce(keys, out.data());
    unsigned long long written = 0;
    // Ciphertext and tag go behind the 12 nonce bytes, which are read from the front of the same
    // buffer.
    if (crypto_aead_aes256gcm_encrypt_afternm(out.data() + nonce_bytes, &written, plaintext.data(), n,
                                              nullptr, 0, nullptr, out.data(),
                                              sodium_state(keys.send_state)) != 0) {
        return invalid_argument();
    }
    return {};
}

boost::system::error_code unseal_into(std::span<std::uint8_t> out, const session_keys& keys,
                                      std::span<const std::uint8_t> blob) noexcept {
    const std::size_t n = blob.size();
    // The length test comes first, because for a blob shorter than 28 bytes the subtraction would
    // wrap to a huge size.
    if (n <= seal_overhead || n >= max_plaintext_bytes + 1 || out.size() != n - seal_overhead)
        return invalid_argument();
    unsigned long long written = 0;
    // The length passed covers ciphertext and tag together, so only the leading nonce is taken
    // off; a 128-byte blob passes 116 and yields 100.
    if (crypto_aead_aes256gcm_decrypt_afternm(out.data(), &written, nullptr, blob.data() + nonce_bytes,
                                              n - nonce_bytes, nullptr, 0, blob.data(),
                                              sodium_state(keys.receive_state)) != 0) {
        // Unauthenticated bytes must never reach a reader.
        sodium_memzero(out.data(), out.size());
        return make_error(crypto_error::authentication_failed);
    }
    return {};
}

}  // namespace mvl::crypto
