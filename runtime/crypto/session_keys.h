// mvl::crypto::session_keys: the AES-256-GCM keys of one secure session, and the sealing of
// message bodies under them.
//
// Sealed blob (wire form of an encrypted body; no associated data; n + 28 bytes):
//   offset 0       12 bytes  the nonce used (the send nonce after its increment)
//   offset 12      n bytes   ciphertext of the n-byte plaintext
//   offset 12 + n  16 bytes  authentication tag
//
// Threads: any number of seals and unseals may run at once on one key set. The send nonce steps
// under a small lock, so no two seals ever use one nonce; encryption and decryption only read the
// precomputed states. Keys are wiped when the key set is destroyed or its keys are replaced.
#pragma once

#include <array>
#include <atomic>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <span>

namespace mvl::crypto {

inline constexpr std::size_t key_bytes = 32;
inline constexpr std::size_t nonce_bytes = 12;
inline constexpr std::size_t tag_bytes = 16;
inline constexpr std::size_t seal_overhead = nonce_bytes + tag_bytes;
// The AES-256-GCM message limit of the original 32-bit build, kept so both ends agree.
inline constexpr std::uint64_t max_plaintext_bytes = 0xFFFFFFEFULL;

// Same size and alignment as libsodium's precomputed AES-256-GCM state (checked where it is used).
struct alignas(16) aead_state {
    unsigned char opaque[512];
};

struct session_keys {
    std::array<std::uint8_t, key_bytes> receive_key{};
    aead_state receive_state{};
    std::array<std::uint8_t, key_bytes> send_key{};
    aead_state send_state{};
    std::array<std::uint8_t, nonce_bytes> send_nonce{};  // a counter, incremented before each seal
    std::uint8_t flag{0};
    std::atomic_flag nonce_lock;  // guards send_nonce

    session_keys() = default;
    session_keys(const session_keys&) = delete;
    session_keys& operator=(const session_keys&) = delete;
    ~session_keys() { wipe(); }

    // Loads both keys and the starting nonce, precomputing the states; the old keys are wiped
    // first. Returns false (keys left wiped) when the platform cannot run AES-256-GCM.
    bool set(std::span<const std::uint8_t, key_bytes> receive, std::span<const std::uint8_t, key_bytes> send,
             std::span<const std::uint8_t, nonce_bytes> starting_nonce) noexcept;
    // Wipes the 32-, 512-, 32-, 512- and 12-byte fields and clears the flag.
    void wipe() noexcept;
};
static_assert(offsetof(session_keys, receive_state) == 32);
static_assert(offsetof(session_keys, send_key) == 544);
static_assert(offsetof(session_keys, send_state) == 576);
static_assert(offsetof(session_keys, send_nonce) == 1088);
static_assert(offsetof(session_keys, flag) == 1100);

// The process-wide all-zero key set that unencrypted sessions pass; wiped at exit.
session_keys& empty_session_keys() noexcept;

// Seals plaintext into out, which must be exactly plaintext.size() + 28 bytes. An empty or too
// long plaintext, or a wrong output size, gives generic 22 (invalid argument).
boost::system::error_code seal_into(std::span<std::uint8_t> out, session_keys& keys,
                                    std::span<const std::uint8_t> plaintext) noexcept;
// Opens a blob into out, which must be exactly blob.size() - 28 bytes. A blob of 28 bytes or
// fewer, or of 0xFFFFFFF0 bytes or more, gives generic 22; a failed authentication gives crypto 2
// and leaves out zeroed, so no unauthenticated byte is ever visible.
boost::system::error_code unseal_into(std::span<std::uint8_t> out, const session_keys& keys,
                                      std::span<const std::uint8_t> blob) noexcept;

// The same into any resizable byte buffer (resize, data, size; mvl::buffer or a vector): the
// output is resized to the blob or plaintext length; after a failure it is empty.
template <typename Buffer>
boost::system::error_code seal(Buffer& out, session_keys& keys, std::span<const std::uint8_t> plaintext) {
    if (plaintext.empty() || plaintext.size() > max_plaintext_bytes) {
        out.resize(0);
        return seal_into({}, keys, plaintext);
    }
    out.resize(plaintext.size() + seal_overhead);
    const auto ec = seal_into({reinterpret_cast<std::uint8_t*>(out.data()), out.size()}, keys, plaintext);
    if (ec) out.resize(0);
    return ec;
}

template <typename Buffer>
boost::system::error_code unseal(Buffer& out, const session_keys& keys, std::span<const std::uint8_t> blob) {
    if (blob.size() <= seal_overhead || blob.size() >= max_plaintext_bytes + 1) {
        // No stale plaintext of an earlier message may pass for this one.
        out.resize(0);
        return unseal_into({}, keys, blob);
    }
    out.resize(blob.size() - seal_overhead);
    const auto ec = unseal_into({reinterpret_cast<std::uint8_t*>(out.data()), out.size()}, keys, blob);
    if (ec) out.resize(0);
    return ec;
}

}  // namespace mvl::crypto
