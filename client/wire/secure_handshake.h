// The two blobs of the secure-session handshake, shared by the client and the node.
//
// Identity block (128 bytes, the plaintext of each sealed box): 7 random bytes, a text length L
// (at most 120), L text bytes (the user name in the request, handshake_marker in the reply),
// 120 - L random bytes.
// Request (248 bytes): the identity block sealed to the cluster public key (176 bytes: 32-byte
// ephemeral key, 16-byte tag, 128-byte ciphertext), a 24-byte random nonce, then the client's
// key-exchange public key boxed with that nonce from the user secret key to the cluster public
// key (48 bytes: 16-byte tag, 32-byte ciphertext).
// Reply (248 bytes): the same shape, the identity block sealed to the user public key and the
// node's key-exchange public key boxed from the cluster secret key to the user public key.
// Both blobs travel as plain blob frames; the key exchange that follows is libsodium's crypto_kx
// (the client side's receive key is the node side's transmit key).
#pragma once

#include <cstddef>
#include <string_view>

namespace mvl::protocol {

inline constexpr std::size_t handshake_blob_bytes = 248;
inline constexpr std::size_t handshake_identity_bytes = 128;
inline constexpr std::size_t handshake_sealed_identity_bytes = 176;
inline constexpr std::size_t handshake_nonce_offset = 176;
inline constexpr std::size_t handshake_nonce_bytes = 24;
inline constexpr std::size_t handshake_key_box_offset = 200;
inline constexpr std::size_t handshake_key_box_bytes = 48;
inline constexpr std::size_t handshake_text_offset = 8;
inline constexpr std::size_t handshake_text_max = 120;
// The node's text in its reply; a protocol constant of client and node alike.
inline constexpr std::string_view handshake_marker = "morvalen-ack";
static_assert(handshake_marker.size() == 12);
static_assert(handshake_nonce_offset + handshake_nonce_bytes == handshake_key_box_offset);
static_assert(handshake_key_box_offset + handshake_key_box_bytes == handshake_blob_bytes);

}  // namespace mvl::protocol
