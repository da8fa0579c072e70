// Test support: one user known to a stand-in node, with the client's view of the same keys, and
// the settings of a client that encrypts with them.
#pragma once

#include <sodium.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/network/client.h"
#include "client/network/security_context.h"
#include "runtime/crypto/key_text.h"
#include "tests/cluster/node_security.h"

namespace mvl::testing {

// A key as the handle's setters take it: its letter ('P' public, 'S' secret), then Base64.
inline std::string key_text(char letter, const crypto::key_holder& key) {
    char encoded[128] = {};
    sodium_bin2base64(encoded, sizeof encoded, key.key.data(), key.key.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    return std::string(1, letter) + encoded;
}

struct secure_user {
    network::security_context security;
    std::vector<std::uint8_t> cluster_key;
    node_security node;

    secure_user() {
        security.user_name = "dana";
        crypto::generate_key_pair(security.user_keys);
        security.generate_exchange_keys();
        crypto::generate_key_pair(node.cluster_keys);
        cluster_key.assign(node.cluster_keys.public_key.key.begin(), node.cluster_keys.public_key.key.end());
        node.users["dana"] = security.user_keys.public_key.key;
    }

    network::client_settings settings(std::uint64_t timeout_ms = 5'000) const {
        network::client_settings s;
        s.timeout_ms = timeout_ms;
        s.encrypt = true;
        s.security = &security;
        s.cluster_public_key = &cluster_key;
        return s;
    }
};

}  // namespace mvl::testing
