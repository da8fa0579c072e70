// The client side of the secure-session handshake and of sealed frames, written for the tests of
// the stand-in node only (straight on libsodium, with no retry, pooling or logging), so the node
// side can be checked before and independently of the client library's own.
#pragma once

#include <array>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <span>
#include <string>

#include "client/wire/message.h"
#include "runtime/crypto/key_text.h"
#include "runtime/crypto/session_keys.h"
#include "tests/cluster/node_security.h"
#include "tests/cluster/raw_client.h"

namespace mvl::testing {

struct client_credentials {
    std::string user;
    crypto::key_pair user_keys;
    public_key cluster_public_key{};
};

class handshake_client {
public:
    // The 248-byte request; draws a fresh key-exchange key pair.
    std::array<std::uint8_t, handshake_bytes> request(const client_credentials& credentials);
    // Checks the reply (length, identity block, marker, the node's key box) and derives `keys`.
    boost::system::error_code finish(const client_credentials& credentials,
                                     std::span<const std::uint8_t> reply, crypto::session_keys& keys,
                                     std::string_view marker = default_handshake_marker);

private:
    std::array<std::uint8_t, 32> kx_public_{};
    std::array<std::uint8_t, 32> kx_secret_{};
};

// A blob frame: header, the blob's varint length, the blob.
std::vector<std::uint8_t> blob_frame(std::span<const std::uint8_t> blob);

// Runs the handshake over `client`: sends the request as a blob frame, reads the reply frame.
boost::system::error_code run_handshake(raw_client& client, const client_credentials& credentials,
                                        crypto::session_keys& keys);

// A sealed frame of the message under `keys` (the send nonce steps first).
std::vector<std::uint8_t> sealed_frame(const protocol::message& m, crypto::session_keys& keys);

struct opened_frame {
    boost::system::error_code error;
    std::array<std::uint8_t, crypto::nonce_bytes> nonce{};
    std::vector<std::uint8_t> plaintext;  // the alternative byte and the body
};
// Opens a received sealed frame.
opened_frame open_sealed_frame(std::span<const std::uint8_t> frame, const crypto::session_keys& keys);

}  // namespace mvl::testing
