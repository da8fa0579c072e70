/*
 * Builds the client's handshake request and checks the node's reply, using libsodium. The request
 * seals the user name to the cluster's public key, then boxes the client's key-exchange public key
 * with the user's secret key. The reply is read with the same layout, and the node's exchange key
 * found in it yields the two session keys. generate_exchange_keys() must run first, and its pair
 * must stay unchanged from a request to its reply, or the two sides derive different keys.
 */
#include "client/network/security_context.h"

#include <sodium.h>

#include <array>
#include <cstring>

#include "client/wire/secure_handshake.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::network {

namespace {

using namespace protocol;

// These tie the blob layout to libsodium's sizes, since the calls below write straight to fixed
// offsets. A boxed exchange key, for example, takes 16 bytes of MAC and 32 of key.
static_assert(crypto_box_SEALBYTES + handshake_identity_bytes == handshake_sealed_identity_bytes);
static_assert(crypto_box_NONCEBYTES == handshake_nonce_bytes);
static_assert(crypto_box_MACBYTES + crypto_kx_PUBLICKEYBYTES == handshake_key_box_bytes);
static_assert(crypto_kx_SESSIONKEYBYTES == crypto::key_bytes);

boost::system::error_code authentication_failed() noexcept {
    return crypto::make_error(crypto::crypto_error::authentication_failed);
}

// Wipes a secret on every way out of the scope.
template <std::size_t N>
struct wiped_bytes {
    std::array<std::uint8_t, N> bytes{};
    // Unlike a plain memset before the end of a lifetime, sodium_memzero is not optimised away.
    ~wiped_bytes() { sodium_memzero(bytes.data(), N); }
};

}  // namespace

bool security_context::generate_exchange_keys() noexcept {
    exchange_keys.public_key.wipe();
    exchange_keys.secret_key.wipe();
    if (crypto_kx_keypair(exchange_keys.public_key.key.data(), exchange_keys.secret_key.key.data()) != 0)
        return false;
    // Marked present only once both halves are drawn; the handshake methods test these flags
    // before using a key.
    exchange_keys.public_key.present = true;
    exchange_keys.secret_key.present = true;
    return true;
}

boost::system::error_code security_context::make_handshake_request(
    std::span<const std::uint8_t> cluster_public_key, shared_buffer& request) const {
    // Replaced before the inputs are checked, so after an error the blob is unfinished and must
    // not be sent.
    request = make_shared_buffer(handshake_blob_bytes);
    std::uint8_t* const out = request->data();
    std::array<std::uint8_t, handshake_identity_bytes> identity{};
    // Random bytes go in first and the length and name over them, so the space after a short name
    // stays random.
    randombytes_buf(identity.data(), identity.size());
    const std::size_t length = user_name.size() > handshake_text_max ? handshake_text_max : user_name.size();
    identity[7] = static_cast<std::uint8_t>(length);
    std::memcpy(identity.data() + handshake_text_offset, user_name.data(), length);
    const bool usable = cluster_public_key.size() == crypto_box_PUBLICKEYBYTES &&
                        user_keys.secret_key.present && exchange_keys.public_key.present;
    if (!usable || crypto_box_seal(out, identity.data(), identity.size(), cluster_public_key.data()) != 0)
        return crypto::make_error(static_cast<crypto::crypto_error>(4));
    // The user and cluster keys are the same for each request, so the box needs a fresh nonce
    // every time.
    randombytes_buf(out + handshake_nonce_offset, handshake_nonce_bytes);
    if (crypto_box_easy(out + handshake_key_box_offset, exchange_keys.public_key.key.data(),
                        crypto_kx_PUBLICKEYBYTES, out + handshake_nonce_offset, cluster_public_key.data(),
                        user_keys.secret_key.key.data()) != 0)
        return crypto::make_error(static_cast<crypto::crypto_error>(4));
    return {};
}

boost::system::error_code security_context::check_handshake_reply(
    crypto::session_keys& keys, std::span<const std::uint8_t> cluster_public_key,
    std::span<const std::uint8_t> reply) const {
    // The fixed offsets below rely on this exact size.
    if (reply.size() != handshake_blob_bytes) return authentication_failed();
    std::array<std::uint8_t, handshake_identity_bytes> identity{};
    if (!user_keys.public_key.present || !user_keys.secret_key.present ||
        crypto_box_seal_open(identity.data(), reply.data(), handshake_sealed_identity_bytes,
                             user_keys.public_key.key.data(), user_keys.secret_key.key.data()) != 0)
        return authentication_failed();
    const std::size_t length = identity[7];
    // Anyone who knows the user's public key can make a sealed box, so the length is still checked
    // before the view is built.
    if (length > handshake_text_max) return authentication_failed();
    const std::string_view text(reinterpret_cast<const char*>(identity.data() + handshake_text_offset),
                                length);
    if (text != handshake_marker) return authentication_failed();
    if (cluster_public_key.size() != crypto_box_PUBLICKEYBYTES) return authentication_failed();
    std::array<std::uint8_t, crypto_kx_PUBLICKEYBYTES> node_key{};
    // This box opens only with the key shared by user and cluster, which is what ties the exchange
    // key to the cluster.
    if (crypto_box_open_easy(node_key.data(), reply.data() + handshake_key_box_offset,
                             handshake_key_box_bytes, reply.data() + handshake_nonce_offset,
                             cluster_public_key.data(), user_keys.secret_key.key.data()) != 0)
        return authentication_failed();
    // The node derives the same two keys crossed, so swapping them here would break both
    // directions.
    wiped_bytes<crypto::key_bytes> receive;
    wiped_bytes<crypto::key_bytes> send;
    if (!exchange_keys.secret_key.present ||
        crypto_kx_client_session_keys(receive.bytes.data(), send.bytes.data(),
                                      exchange_keys.public_key.key.data(),
                                      exchange_keys.secret_key.key.data(), node_key.data()) != 0)
        return crypto::make_error(crypto::crypto_error::invalid_key);
    std::array<std::uint8_t, crypto::nonce_bytes> nonce{};
    randombytes_buf(nonce.data(), nonce.size());
    if (!keys.set(receive.bytes, send.bytes, nonce))
        return crypto::make_error(crypto::crypto_error::invalid_key);
    keys.flag = 1;
    return {};
}

}  // namespace mvl::network
