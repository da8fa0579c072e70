// mvl::network::security_context: the credentials a handle authenticates its connections with,
// and the two halves of the client side of the secure-session handshake (blob layout in
// client/wire/secure_handshake.h).
//
// - The handle owns the context and writes it only while no connection is in use; clients read
//   it through a pointer, never own it.
// - has_credentials(): a user name and a user secret key are present. Without them, or without
//   a cluster public key, no handshake runs.
// - check_handshake_reply() writes the session keys only on success; every failure leaves them
//   unestablished. Failures: crypto 2 (authentication failed) for any reply that does not
//   authenticate, crypto 1 when the node's key-exchange key is unusable, crypto 4 when the
//   request's box cannot be made.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/crypto/key_text.h"
#include "runtime/crypto/session_keys.h"
#include "runtime/memory/buffer.h"

namespace mvl::network {

struct security_context {
    std::string user_name;  // 1 to 120 bytes when set
    crypto::key_pair user_keys;
    crypto::key_pair exchange_keys;  // the client's key-exchange pair, drawn once per context

    bool has_credentials() const noexcept { return !user_name.empty() && user_keys.secret_key.present; }

    // Draws the key-exchange pair; false when the crypto library refuses.
    bool generate_exchange_keys() noexcept;

    boost::system::error_code make_handshake_request(std::span<const std::uint8_t> cluster_public_key,
                                                     shared_buffer& request) const;
    boost::system::error_code check_handshake_reply(crypto::session_keys& keys,
                                                    std::span<const std::uint8_t> cluster_public_key,
                                                    std::span<const std::uint8_t> reply) const;
};

}  // namespace mvl::network
