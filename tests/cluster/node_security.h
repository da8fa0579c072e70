// The node side of the secure-session handshake, and the key files a secure stand-in cluster
// is set up from.
//
// Handshake (248 bytes each way, as plain blob frames right after the connect):
//   request  0..175  sealed box of a 128-byte identity block to the cluster public key; the block
//                    is 7 random bytes, a length byte L <= 120, the user name, random padding
//            176..199  a 24-byte nonce
//            200..247  box of the client's key-exchange public key, from the user's secret key
//                      to the cluster public key, under that nonce
//   reply    the same shape: the identity block carries the handshake marker and is sealed to the
//            user's public key; the box carries the node's key-exchange public key, from the
//            cluster secret key to the user's public key.
// The node is the server side of the key exchange, so its receive key is the client's send key
// and the other way round. Any failure closes the connection without a reply.
//
// Key files: the cluster public key file is the text "P" + Base64 of the 32-byte key; the
// cluster secret key file "S" + Base64 of the secret key; a user security file is a JSON object
// with "username" and "secret_key" ("S" + Base64). The node's user table maps a user name to the
// user's public key, derived from the secret key.
#pragma once

#include <sodium.h>

#include <array>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/wire/secure_handshake.h"
#include "runtime/crypto/key_text.h"
#include "runtime/crypto/session_keys.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::testing {

inline constexpr std::size_t handshake_bytes = 248;
// The handshake request's layout: the sealed identity, then the nonce, then the boxed key. The
// stand-in's own figures, not the client's, so that a client that drifts from them fails.
namespace handshake_layout {
inline constexpr std::size_t identity_bytes = 128;
inline constexpr std::size_t nonce_offset = crypto_box_SEALBYTES + identity_bytes;  // 176
inline constexpr std::size_t box_offset = nonce_offset + crypto_box_NONCEBYTES;     // 200
}  // namespace handshake_layout

// Either side's answer to a handshake it cannot open or that names no known user.
inline boost::system::error_code handshake_failed() {
    return crypto::make_error(crypto::crypto_error::authentication_failed);
}

// The 12-character text a node puts into its handshake reply.
// The client's own marker text, so the two sides cannot drift apart.
inline constexpr std::string_view default_handshake_marker = protocol::handshake_marker;

using public_key = std::array<std::uint8_t, 32>;

struct node_security {
    crypto::key_pair cluster_keys;
    std::map<std::string, public_key> users;
    std::string marker{default_handshake_marker};
    // Seal every reply once the handshake ran, also replies to plain requests.
    bool seal_every_reply = false;
    // Serve connections that never run the handshake, in plain frames.
    bool allow_plain = false;
};

// Checks a handshake request and builds the reply; on success `keys` hold the session keys (with
// a random starting send nonce) and `user` the user name. Crypto error 2 for a request that does
// not open or names an unknown user, crypto error 1 for a key exchange that fails.
boost::system::error_code answer_handshake(const node_security& security,
                                           std::span<const std::uint8_t> request,
                                           std::array<std::uint8_t, handshake_bytes>& reply,
                                           crypto::session_keys& keys, std::string& user);

// "S"/"P" followed by the Base64 of the key.
std::string secret_key_text(const crypto::key_pair& pair);
std::string public_key_text(const crypto::key_pair& pair);

struct security_files {
    std::filesystem::path cluster_public_key;
    std::filesystem::path cluster_secret_key;
    std::filesystem::path user_security;
};

// Draws a cluster key pair and a key pair for one user, writes the three files into `directory`
// (cluster.pub, cluster.key, user.json) and fills `security` to serve that user.
security_files write_security_files(const std::filesystem::path& directory, const std::string& user_name,
                                    node_security& security);

// The node's side from files: the cluster secret key file and any number of user security
// files. Crypto error 1 for a key that does not decode, generic "no such file" for a missing file.
boost::system::error_code load_node_security(const std::filesystem::path& cluster_secret_key_file,
                                             const std::vector<std::filesystem::path>& user_security_files,
                                             node_security& security);

}  // namespace mvl::testing
