// Small loopback peers for the network tests and the round-trip benchmark: a listener on
// 127.0.0.1 that serves each connection with a function on its own thread, frame helpers, the
// node side of the secure handshake and a capture of log lines.
// Blocking POSIX sockets on purpose: the peer must not share any code path with the client.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/wire/frame.h"
#include "client/wire/secure_handshake.h"
#include "runtime/crypto/session_keys.h"
#include "runtime/log/logger.h"
#include "tests/support/log_capture.h"

namespace mvl::network::testing {

using bytes = std::vector<std::uint8_t>;

// The programs initialise the crypto library in their frame; the tests do it here.
inline const int sodium_ready = sodium_init();

inline bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size != 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
inline bool write_all(int fd, const bytes& b) {
    return write_all(fd, b.data(), b.size());
}

inline bool read_exact(int fd, std::uint8_t* data, std::size_t size) {
    while (size != 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// One whole frame (header included) as it came, or empty when the connection ended first.
inline bytes read_frame(int fd) {
    bytes frame(protocol::frame_header_size);
    if (!read_exact(fd, frame.data(), frame.size())) return {};
    std::uint64_t length = 0;
    for (int i = 0; i < 8; ++i) length |= std::uint64_t{frame[4 + static_cast<std::size_t>(i)]} << (8 * i);
    frame.resize(protocol::frame_header_size + length);
    if (!read_exact(fd, frame.data() + protocol::frame_header_size, length)) return {};
    return frame;
}

inline bytes header(std::uint64_t length, std::uint16_t magic = protocol::frame_magic,
                    std::uint16_t version = protocol::protocol_version) {
    bytes h{static_cast<std::uint8_t>(magic), static_cast<std::uint8_t>(magic >> 8),
            static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8)};
    for (int i = 0; i < 8; ++i) h.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    return h;
}

inline bytes varint(std::uint64_t v) {
    bytes out;
    do {
        std::uint8_t b = v & 0x7F;
        v >>= 7;
        if (v != 0) b |= 0x80;
        out.push_back(b);
    } while (v != 0);
    return out;
}

inline bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The alternative byte and body of a message, as the node serialises it.
inline bytes message_plaintext(const protocol::message& m) {
    serialization::output_buffers out;
    mvl::buffer scratch;
    protocol::serialize_message_plaintext(m, out, scratch);
    bytes b(static_cast<std::size_t>(out.total_length()));
    out.flatten(b.data());
    return b;
}

inline bytes plain_frame(const protocol::message& m) {
    const bytes body = message_plaintext(m);
    return concat({header(body.size()), body});
}

// A blob frame around any bytes: header, varint length, the bytes.
inline bytes blob_frame(const bytes& blob) {
    const bytes v = varint(blob.size());
    return concat({header(v.size() + blob.size()), v, blob});
}

inline bytes sealed_bytes(crypto::session_keys& keys, const bytes& plaintext) {
    bytes out;
    crypto::seal(out, keys, plaintext);
    return out;
}

// The plaintext of a sealed frame (its blob opened), or empty when it does not open.
inline bytes open_sealed_frame(const crypto::session_keys& keys, const bytes& frame) {
    serialization::input_stream in(frame.data(), frame.size());
    std::span<const std::uint8_t> sealed;
    if (protocol::read_encrypted_frame(in, sealed)) return {};
    bytes plain;
    if (crypto::unseal(plain, keys, sealed)) return {};
    return plain;
}

inline protocol::message reply_with_value(std::int64_t value) {
    chord::chord_carrier_reply r;
    r.result.value = value;
    return r;
}

// A listener on 127.0.0.1 (kernel-chosen port). Each accepted connection runs `serve(fd)` on its
// own thread; the descriptor is closed when serve returns. Destruction stops accepting and joins.
class loopback_peer {
public:
    using serve_function = std::function<void(int fd)>;

    explicit loopback_peer(serve_function serve, int backlog = 64, bool accept_connections = true)
        : serve_(std::move(serve)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, backlog);
        socklen_t length = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        if (accept_connections) acceptor_ = std::thread([this] { accept_loop(); });
    }
    loopback_peer(const loopback_peer&) = delete;
    loopback_peer& operator=(const loopback_peer&) = delete;
    ~loopback_peer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        ::close(listener_);
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : workers_) t.join();
    }

    boost::asio::ip::tcp::endpoint endpoint() const {
        return {boost::asio::ip::make_address_v4("127.0.0.1"), port_};
    }
    int connections() const noexcept { return connections_.load(); }

private:
    void accept_loop() {
        for (;;) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0 || stopping_) {
                if (fd >= 0) ::close(fd);
                return;
            }
            ++connections_;
            std::lock_guard lock(mutex_);
            open_.push_back(fd);
            workers_.emplace_back([this, fd] {
                serve_(fd);
                std::lock_guard inner(mutex_);
                open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
                ::close(fd);
            });
        }
    }

    serve_function serve_;
    int listener_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> workers_;
};

// The node's half of the handshake: its cluster key pair, and what a test may spoil in a reply.
struct node_credentials {
    std::array<std::uint8_t, 32> cluster_public{};
    std::array<std::uint8_t, 32> cluster_secret{};
    node_credentials() { crypto_box_keypair(cluster_public.data(), cluster_secret.data()); }
};

struct reply_faults {
    std::string marker = std::string(protocol::handshake_marker);
    int size_change = 0;                     // -1 or +1 bytes
    const std::uint8_t* seal_to = nullptr;   // another user public key
    const std::uint8_t* box_from = nullptr;  // another cluster secret key
};

// Reads the request blob frame, checks it against the cluster keys and the user's public key,
// answers, and loads the node's session keys. False when the request did not authenticate.
inline bool serve_handshake(int fd, const node_credentials& node, const std::uint8_t* user_public,
                            crypto::session_keys& node_keys, const reply_faults& faults = {}) {
    using namespace protocol;
    const bytes frame = read_frame(fd);
    serialization::input_stream in(frame.data(), frame.size());
    std::span<const std::uint8_t> request;
    if (frame.empty() || read_encrypted_frame(in, request) || request.size() != handshake_blob_bytes)
        return false;
    std::array<std::uint8_t, handshake_identity_bytes> identity{};
    if (crypto_box_seal_open(identity.data(), request.data(), handshake_sealed_identity_bytes,
                             node.cluster_public.data(), node.cluster_secret.data()) != 0)
        return false;
    std::array<std::uint8_t, 32> client_exchange{};
    if (crypto_box_open_easy(client_exchange.data(), request.data() + handshake_key_box_offset,
                             handshake_key_box_bytes, request.data() + handshake_nonce_offset, user_public,
                             node.cluster_secret.data()) != 0)
        return false;
    std::array<std::uint8_t, 32> exchange_public{}, exchange_secret{}, rx{}, tx{};
    crypto_kx_keypair(exchange_public.data(), exchange_secret.data());
    if (crypto_kx_server_session_keys(rx.data(), tx.data(), exchange_public.data(), exchange_secret.data(),
                                      client_exchange.data()) != 0)
        return false;
    std::array<std::uint8_t, handshake_identity_bytes> reply_identity{};
    randombytes_buf(reply_identity.data(), reply_identity.size());
    reply_identity[7] = static_cast<std::uint8_t>(faults.marker.size());
    std::memcpy(reply_identity.data() + handshake_text_offset, faults.marker.data(), faults.marker.size());
    bytes reply(handshake_blob_bytes);
    if (crypto_box_seal(reply.data(), reply_identity.data(), reply_identity.size(),
                        faults.seal_to != nullptr ? faults.seal_to : user_public) != 0)
        return false;
    randombytes_buf(reply.data() + handshake_nonce_offset, handshake_nonce_bytes);
    if (crypto_box_easy(reply.data() + handshake_key_box_offset, exchange_public.data(),
                        exchange_public.size(), reply.data() + handshake_nonce_offset, user_public,
                        faults.box_from != nullptr ? faults.box_from : node.cluster_secret.data()) != 0)
        return false;
    if (faults.size_change < 0) reply.pop_back();
    if (faults.size_change > 0) reply.push_back(0);
    std::array<std::uint8_t, crypto::nonce_bytes> nonce{};
    randombytes_buf(nonce.data(), nonce.size());
    node_keys.set(rx, tx, nonce);
    node_keys.flag = 1;
    return write_all(fd, blob_frame(reply));
}

using log_capture = mvl::testing::log_capture;

}  // namespace mvl::network::testing
