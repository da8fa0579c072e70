/*
 * Builds and checks the client's half of the handshake and wraps messages in sealed frames.
 * request() draws a key-exchange pair and keeps it in the object; finish() combines that pair with
 * the node's reply into session keys, so both must run on the same handshake_client, request()
 * first. run_handshake() drives the two over a raw connection. The session keys it fills are then
 * passed to sealed_frame() for sending and to open_sealed_frame() for the answers.
 */
#include "tests/cluster/handshake_client.h"

#include <sodium.h>

#include "client/wire/frame.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::testing {

namespace {

std::vector<std::uint8_t> flatten(const serialization::output_buffers& out) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(out.total_length()));
    out.flatten(bytes.data());
    return bytes;
}

}  // namespace

std::array<std::uint8_t, handshake_bytes> handshake_client::request(const client_credentials& c) {
    if (sodium_init() < 0) return {};
    crypto_kx_keypair(kx_public_.data(), kx_secret_.data());
    std::array<std::uint8_t, handshake_layout::identity_bytes> identity{};
    randombytes_buf(identity.data(), identity.size());
    // Byte 7 holds the name's length and the name starts at byte 8: for "alice", 5 in byte 7 and
    // the text in bytes 8 to 12. The rest of the block stays random.
    identity[7] = static_cast<std::uint8_t>(c.user.size());
    std::copy(c.user.begin(), c.user.end(), identity.begin() + 8);
    std::array<std::uint8_t, handshake_bytes> out{};
    randombytes_buf(out.data() + handshake_layout::nonce_offset, crypto_box_NONCEBYTES);
    // The sealed box hides the identity from all but the holder of the cluster's secret key. The
    // second box carries the fresh exchange key and is authenticated with the user's secret key,
    // so opening it takes the public key of the user named in the first. If either call fails, the
    // whole request is zeroed and no half-built one is sent.
    if (crypto_box_seal(out.data(), identity.data(), identity.size(), c.cluster_public_key.data()) != 0 ||
        crypto_box_easy(out.data() + handshake_layout::box_offset, kx_public_.data(), kx_public_.size(),
                        out.data() + handshake_layout::nonce_offset, c.cluster_public_key.data(),
                        c.user_keys.secret_key.key.data()) != 0)
        out.fill(0);
    return out;
}

boost::system::error_code handshake_client::finish(const client_credentials& c,
                                                   std::span<const std::uint8_t> reply,
                                                   crypto::session_keys& keys, std::string_view marker) {
    // The offsets used below assume a full-length reply, so the length is settled before anything
    // is read.
    if (reply.size() != handshake_bytes) return handshake_failed();
    std::array<std::uint8_t, handshake_layout::identity_bytes> identity{};
    if (crypto_box_seal_open(identity.data(), reply.data(), handshake_layout::nonce_offset,
                             c.user_keys.public_key.key.data(), c.user_keys.secret_key.key.data()) != 0)
        return handshake_failed();
    // The length byte is bounded before the view is built from it, so the comparison with the
    // marker covers at most 120 bytes of text.
    if (identity[7] > 120 ||
        std::string_view(reinterpret_cast<const char*>(identity.data() + 8), identity[7]) != marker)
        return handshake_failed();
    std::array<std::uint8_t, 32> node_kx{};
    // This box opens only if it was made with the cluster's secret key, which is the proof that
    // the cluster answered; the sealed block above needs no more than the user's public key to
    // make.
    if (crypto_box_open_easy(node_kx.data(), reply.data() + handshake_layout::box_offset,
                             crypto_box_MACBYTES + 32, reply.data() + handshake_layout::nonce_offset,
                             c.cluster_public_key.data(), c.user_keys.secret_key.key.data()) != 0)
        return handshake_failed();
    std::array<std::uint8_t, 32> rx{};
    std::array<std::uint8_t, 32> tx{};
    if (crypto_kx_client_session_keys(rx.data(), tx.data(), kx_public_.data(), kx_secret_.data(),
                                      node_kx.data()) != 0)
        return crypto::make_error(crypto::crypto_error::invalid_key);
    std::array<std::uint8_t, crypto::nonce_bytes> nonce{};
    randombytes_buf(nonce.data(), nonce.size());
    return keys.set(rx, tx, nonce) ? boost::system::error_code{}
                                   : crypto::make_error(crypto::crypto_error::invalid_key);
}

std::vector<std::uint8_t> blob_frame(std::span<const std::uint8_t> blob) {
    std::uint8_t length[10];
    const std::size_t n = serialization::encode_varint(length, blob.size());
    const std::uint64_t body = n + blob.size();
    std::vector<std::uint8_t> frame(protocol::frame_header_size + n + blob.size());
    frame[0] = 0x14;
    frame[1] = 0x0B;
    frame[2] = 48;
    // The body length goes out least significant byte first and leaves out the header. A 248-byte
    // blob has a 2-byte varint, so body is 250 and frame[4] is FA, the other seven bytes zero.
    for (int i = 0; i < 8; ++i) frame[4 + i] = static_cast<std::uint8_t>(body >> (8 * i));
    std::copy_n(length, n, frame.begin() + protocol::frame_header_size);
    std::copy(blob.begin(), blob.end(),
              frame.begin() + static_cast<std::ptrdiff_t>(protocol::frame_header_size + n));
    return frame;
}

boost::system::error_code run_handshake(raw_client& client, const client_credentials& credentials,
                                        crypto::session_keys& keys) {
    handshake_client h;
    const auto request = h.request(credentials);
    client.send(blob_frame(request));
    const received r = client.receive();
    // A node that refuses the handshake closes the connection without a frame, which callers see
    // as eof.
    if (r.status != receive_status::frame) return make_error_code(boost::asio::error::eof);
    serialization::input_stream in(r.bytes.data() + protocol::frame_header_size,
                                   r.bytes.size() - protocol::frame_header_size);
    std::span<const std::uint8_t> reply;
    if (auto ec = serialization::read_span(in, reply)) return ec;
    return h.finish(credentials, reply, keys);
}

std::vector<std::uint8_t> sealed_frame(const protocol::message& m, crypto::session_keys& keys) {
    serialization::output_buffers out;
    buffer scratch;
    protocol::serialize_message_plaintext(m, out, scratch);
    const std::vector<std::uint8_t> plaintext = flatten(out);
    std::vector<std::uint8_t> sealed;
    crypto::seal(sealed, keys, plaintext);
    serialization::output_buffers frame;
    buffer frame_scratch;
    protocol::write_encrypted_frame(sealed, frame, frame_scratch);
    return flatten(frame);
}

opened_frame open_sealed_frame(std::span<const std::uint8_t> frame, const crypto::session_keys& keys) {
    opened_frame out;
    serialization::input_stream in(frame.data(), frame.size());
    std::span<const std::uint8_t> sealed;
    if ((out.error = protocol::read_encrypted_frame(in, sealed))) return out;
    // The nonce leads the sealed bytes and is copied before unsealing, so it is filled in even
    // when the frame does not open; with too few bytes it stays zero.
    if (sealed.size() >= crypto::nonce_bytes)
        std::copy_n(sealed.begin(), crypto::nonce_bytes, out.nonce.begin());
    out.error = crypto::unseal(out.plaintext, keys, sealed);
    return out;
}

}  // namespace mvl::testing
