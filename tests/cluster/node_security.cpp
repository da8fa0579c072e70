/*
 * Plays the node's part in the secure handshake and makes or loads the keys for it. A
 * node_security is filled either by write_security_files, which draws new keys and writes them
 * out, or by load_node_security, which reads such files back; answer_handshake then only reads it.
 * The handshake finds the user through the sealed identity, opens the boxed key with that user's
 * public key, and derives session keys from a key pair drawn for this one exchange. Those keys
 * reach the caller only when every step has worked.
 */
#include "tests/cluster/node_security.h"

#include <sodium.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "runtime/errors/layer_categories.h"
#include "tests/support/temp_directory.h"

namespace mvl::testing {

namespace {

// 200 + 16 + 32 = 248: the box with its MAC ends exactly where the message ends, so the fixed
// offsets below stay inside it.
static_assert(handshake_layout::box_offset + crypto_box_MACBYTES + 32 == handshake_bytes);

// sodium_base64_encoded_len counts the closing NUL, so 32 bytes give a buffer of 45 and a text of
// 44 characters.
std::string base64(const std::uint8_t* bytes, std::size_t size) {
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the encoder's NUL
    return out;
}

// Any failure to open counts as a missing file and leaves text untouched; an empty file succeeds
// with an empty text.
boost::system::error_code read_file(const std::filesystem::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::make_error_code(std::errc::no_such_file_or_directory);
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return {};
}

}  // namespace

boost::system::error_code answer_handshake(const node_security& security,
                                           std::span<const std::uint8_t> request,
                                           std::array<std::uint8_t, handshake_bytes>& reply,
                                           crypto::session_keys& keys, std::string& user) {
    // The exact size is checked first because everything below reads at fixed offsets.
    if (request.size() != handshake_bytes || !security.cluster_keys.secret_key.present)
        return handshake_failed();
    const std::uint8_t* cluster_pk = security.cluster_keys.public_key.key.data();
    const std::uint8_t* cluster_sk = security.cluster_keys.secret_key.key.data();

    std::array<std::uint8_t, handshake_layout::identity_bytes> identity{};
    // Opens bytes 0 to 175: 48 of sealed-box overhead and the 128-byte identity. The sender is
    // still unproven here, as anyone with the cluster public key can make a sealed box.
    if (crypto_box_seal_open(identity.data(), request.data(), handshake_layout::nonce_offset, cluster_pk,
                             cluster_sk) != 0)
        return handshake_failed();
    // 7 random bytes, the length byte and at most 120 name bytes fill the 128-byte block; a
    // greater length would read past it.
    const std::size_t name_length = identity[7];
    if (name_length > 120) return handshake_failed();
    user.assign(reinterpret_cast<const char*>(identity.data() + 8), name_length);
    const auto found = security.users.find(user);
    if (found == security.users.end()) return handshake_failed();
    const std::uint8_t* user_pk = found->second.data();

    std::array<std::uint8_t, 32> client_kx_pk{};
    // Opening this box with user_pk is what ties the request to the secret key of the user it
    // names.
    if (crypto_box_open_easy(client_kx_pk.data(), request.data() + handshake_layout::box_offset,
                             crypto_box_MACBYTES + 32, request.data() + handshake_layout::nonce_offset,
                             user_pk, cluster_sk) != 0)
        return handshake_failed();

    std::array<std::uint8_t, crypto_kx_PUBLICKEYBYTES> node_kx_pk{};
    std::array<std::uint8_t, crypto_kx_SECRETKEYBYTES> node_kx_sk{};
    crypto_kx_keypair(node_kx_pk.data(), node_kx_sk.data());
    std::array<std::uint8_t, 32> rx{};
    std::array<std::uint8_t, 32> tx{};
    const int derived = crypto_kx_server_session_keys(rx.data(), tx.data(), node_kx_pk.data(),
                                                      node_kx_sk.data(), client_kx_pk.data());
    // Wiped before the result is looked at, so that the failing path clears it too.
    sodium_memzero(node_kx_sk.data(), node_kx_sk.size());
    if (derived != 0) return crypto::make_error(crypto::crypto_error::invalid_key);

    std::array<std::uint8_t, handshake_layout::identity_bytes> answer{};
    // Random bytes go in first, then the length and marker over them: a 12-character marker takes
    // bytes 8 to 19, and 20 to 127 stay random padding. A marker must fit in the 120 bytes after
    // the length.
    randombytes_buf(answer.data(), answer.size());
    answer[7] = static_cast<std::uint8_t>(security.marker.size());
    std::copy(security.marker.begin(), security.marker.end(), answer.begin() + 8);
    randombytes_buf(reply.data() + handshake_layout::nonce_offset, crypto_box_NONCEBYTES);
    if (crypto_box_seal(reply.data(), answer.data(), answer.size(), user_pk) != 0 ||
        crypto_box_easy(reply.data() + handshake_layout::box_offset, node_kx_pk.data(), node_kx_pk.size(),
                        reply.data() + handshake_layout::nonce_offset, user_pk, cluster_sk) != 0)
        return handshake_failed();

    std::array<std::uint8_t, crypto::nonce_bytes> nonce{};
    randombytes_buf(nonce.data(), nonce.size());
    const bool set = keys.set(rx, tx, nonce);
    sodium_memzero(rx.data(), rx.size());
    sodium_memzero(tx.data(), tx.size());
    return set ? boost::system::error_code{} : crypto::make_error(crypto::crypto_error::invalid_key);
}

std::string secret_key_text(const crypto::key_pair& pair) {
    std::string text(1, 'S');
    text += base64(pair.secret_key.key.data(), pair.secret_key.key.size());
    return text;
}

std::string public_key_text(const crypto::key_pair& pair) {
    std::string text(1, 'P');
    text += base64(pair.public_key.key.data(), pair.public_key.key.size());
    return text;
}

// Replaces the cluster key pair but keeps other users already in security; a user of the same name
// gets the new key.
security_files write_security_files(const std::filesystem::path& directory, const std::string& user_name,
                                    node_security& security) {
    crypto::generate_key_pair(security.cluster_keys);
    crypto::key_pair user_keys;
    crypto::generate_key_pair(user_keys);
    security.users[user_name] = user_keys.public_key.key;

    security_files files{directory / "cluster.pub", directory / "cluster.key", directory / "user.json"};
    std::filesystem::create_directories(directory);
    write_file(files.cluster_public_key, public_key_text(security.cluster_keys));
    write_file(files.cluster_secret_key, secret_key_text(security.cluster_keys));
    const nlohmann::json user = {{"username", user_name}, {"secret_key", secret_key_text(user_keys)}};
    write_file(files.user_security, user.dump());
    // The two files that hold secret keys are for their owner's eyes only.
    for (const auto& secret : {files.cluster_secret_key, files.user_security})
        std::filesystem::permissions(
            secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return files;
}

// A later file with the same username replaces the earlier key. When a file fails, the users
// loaded before it stay in security.
boost::system::error_code load_node_security(const std::filesystem::path& cluster_secret_key_file,
                                             const std::vector<std::filesystem::path>& user_security_files,
                                             node_security& security) {
    std::string text;
    if (auto ec = read_file(cluster_secret_key_file, text)) return ec;
    if (auto ec = crypto::decode_secret_key(security.cluster_keys, text)) return ec;
    for (const auto& path : user_security_files) {
        if (auto ec = read_file(path, text)) return ec;
        // With exceptions turned off, malformed text gives a discarded value, which is no object.
        // That test must come first because value() throws on a non-object; a missing field comes
        // back as null and fails is_string().
        const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
        if (!document.is_object() || !document.value("username", nlohmann::json()).is_string() ||
            !document.value("secret_key", nlohmann::json()).is_string())
            return crypto::make_error(crypto::crypto_error::invalid_key);
        crypto::key_pair user_keys;
        if (auto ec = crypto::decode_secret_key(user_keys, document["secret_key"].get<std::string>()))
            return ec;
        security.users[document["username"].get<std::string>()] = user_keys.public_key.key;
    }
    return {};
}

}  // namespace mvl::testing
