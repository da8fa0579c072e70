// mvl::network::client::client: one TCP connection from this library to one node endpoint.
//
// - Held only by shared pointer (one cache-aligned block with its counter); created only by the
//   client pools, handed to one user at a time, never locked.
// - connect(): a blocking connect bounded by the time-out, socket options, socket time-outs,
//   then the secure handshake when the security context holds credentials and a cluster public
//   key is set. Encryption asked for without those fails with crypto error 3 and sends nothing:
//   a session never falls back to plain frames.
// - Once a handshake gave the session its keys, every frame in both directions is sealed, and
//   the node's sealed frames must carry strictly increasing nonces.
// - A pooled client records the generation of its pool's settings (settings_epoch.h): once a
//   security change has come after it, it writes no frame and reads no security setting (crypto
//   error 3, "login failed" at the C interface), whichever road uses it.
// - abort() closes the socket in any phase and keeps the client from writing and from the pools.
// - The transfers (send, receive_frame, decode_reply, exchange) live in frame_transfer.cpp.
// - Failures are error codes; nothing throws but allocation.
#pragma once

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "client/network/security_context.h"
#include "client/network/session.h"
#include "client/network/settings_epoch.h"
#include "client/wire/message.h"
#include "runtime/crypto/session_keys.h"
#include "runtime/memory/buffer.h"

namespace mvl::network {

// What a client takes from its handle at creation. The handle owns these settings (with the
// security context and the cluster public key); the pools copy them into new clients.
struct client_settings {
    std::uint64_t timeout_ms = 60'000;
    std::uint64_t input_size_limit = 64ULL * 1024 * 1024;
    std::uint64_t second_size_limit = 64ULL * 1024 * 1024;
    bool encrypt = false;
    const security_context* security = nullptr;
    const std::vector<std::uint8_t>* cluster_public_key = nullptr;
    // The pool's epoch and the generation the client is made in; without an epoch the client
    // is always current (a client made outside any pool).
    settings_epoch* epoch = nullptr;
    std::uint64_t generation = 0;
};

// The outcome of one exchange: the error, and the received buffer the reply points into (kept
// by the caller as long as it reads the reply). `request_sent` is true once every byte of the
// request was handed to the system, so a caller can tell whether the node may have acted on it.
struct exchange_result {
    boost::system::error_code error;
    std::shared_ptr<mvl::buffer> buffer;
    bool request_sent = false;
};

// Whether a failed exchange must not be tried again on a fresh connection.
bool is_permanent_error(const boost::system::error_code& ec) noexcept;

namespace client {

class client : public std::enable_shared_from_this<client> {
    struct private_tag {};

public:
    static std::shared_ptr<client> create(const tcp_endpoint& endpoint, boost::asio::io_context& io,
                                          const client_settings& settings, const char* context);

    client(private_tag, const tcp_endpoint& endpoint, boost::asio::io_context& io,
           const client_settings& settings, const char* context);
    client(const client&) = delete;
    client& operator=(const client&) = delete;
    ~client();

    boost::system::error_code connect();
    void disconnect() noexcept;
    boost::system::error_code handshake();
    tcp_endpoint local_endpoint() const { return session_.local_endpoint(); }

    // One frame out: a message, or a blob. Sealed when the keys are established.
    boost::system::error_code send(const protocol::message& request, bool& sent);
    boost::system::error_code send(std::span<const std::uint8_t> blob, bool& sent);
    boost::system::error_code receive_frame(std::shared_ptr<mvl::buffer>& out);
    exchange_result decode_reply(std::shared_ptr<mvl::buffer> received, protocol::message& reply);
    exchange_result decode_reply(std::shared_ptr<mvl::buffer> received, std::span<const std::uint8_t>& reply);
    exchange_result exchange(const protocol::message& request, protocol::message& reply);
    exchange_result exchange(std::span<const std::uint8_t> request, std::span<const std::uint8_t>& reply);
    // The pieces of one message frame, plain or sealed under `keys`.
    boost::system::error_code write_message(serialization::output_buffers& pieces, crypto::session_keys& keys,
                                            const protocol::message& m);
    // The pieces of one whole frame exactly as send() writes them, for a write the event loop
    // runs instead (async_transfer.cpp).
    boost::system::error_code frame_request(serialization::output_buffers& pieces,
                                            const protocol::message& m);
    boost::system::error_code frame_blob(serialization::output_buffers& pieces,
                                         std::span<const std::uint8_t> blob);
    // The steps of the handshake, for the asynchronous one: whether the settings allow it, the
    // request, and the check of the reply that gives the session its keys and seals the session.
    // False as well for a client made before a security change: it reads none of the new settings.
    bool can_authenticate() const noexcept;
    boost::system::error_code make_handshake_request(shared_buffer& request) const;
    boost::system::error_code accept_handshake_reply(std::span<const std::uint8_t> reply);
    // What a failed handshake exchange gives: the node ending the connection under it (it may not
    // know the user, or the cluster key is not its own) is crypto handshake_closed, logged with
    // the node; any other failure as it came.
    boost::system::error_code handshake_failure(const boost::system::error_code& ec) const;
    // Runs `use` (answering an error) while the security settings cannot change; a client made
    // before the last security change gets crypto error 3 instead, and `use` does not run.
    template <class Use>
    boost::system::error_code while_admitted(Use&& use) const {
        if (epoch_ == nullptr) return use();
        boost::system::error_code ec;
        if (!epoch_->admit(generation_, [&] { ec = use(); })) return refused_after_security_change();
        return ec;
    }
    static boost::system::error_code refused_after_security_change() noexcept;
    // Set by the asynchronous connect once the socket is connected; an aborted client stays
    // unconnected.
    void set_connected() noexcept { connected_ = !aborted(); }
    // Closes the socket whatever the phase (connect, handshake, write, read) and marks the
    // client so that nothing is written on it again; it is never pooled. Only on the loop.
    void abort() noexcept;
    bool aborted() const noexcept { return aborted_.load(std::memory_order_acquire); }

    const tcp_endpoint& endpoint() const noexcept { return endpoint_; }
    bool connected() const noexcept { return connected_; }
    bool encrypt() const noexcept { return encrypt_; }
    bool keys_established() const noexcept { return keys_.flag != 0; }
    const crypto::session_keys& keys() const noexcept { return keys_; }
    std::uint64_t timeout_ms() const noexcept { return timeout_ms_; }
    const char* context() const noexcept { return context_; }
    std::uint64_t generation() const noexcept { return generation_; }
    // Whether the client was made under its pool's current settings, so that it may be reused.
    bool current() const noexcept { return epoch_ == nullptr || epoch_->current() == generation_; }
    session& get_session() noexcept { return session_; }
    void set_limits(std::uint64_t input, std::uint64_t second) noexcept {
        session_.input_size_limit = input;
        session_.second_size_limit = second;
    }

private:
    crypto::session_keys& transfer_keys() noexcept;
    template <class Reply>
    exchange_result exchange_impl(const auto& request, Reply& reply);
    template <class Reply>
    exchange_result decode_impl(std::shared_ptr<mvl::buffer> received, Reply& reply);
    // Opens a sealed frame into a new buffer and checks the node's nonce.
    boost::system::error_code open_sealed(const mvl::buffer& frame, std::shared_ptr<mvl::buffer>& plain);
    void wipe_keys() noexcept;

    tcp_endpoint endpoint_;
    bool connected_ = false;
    std::atomic<bool> aborted_{false};
    bool encrypt_ = false;
    const security_context* security_ = nullptr;
    const std::vector<std::uint8_t>* cluster_public_key_ = nullptr;
    session session_;
    std::uint64_t timeout_ms_ = 0;
    crypto::session_keys keys_;
    // The nonce of the node's last sealed frame in this session; none seen yet when false.
    std::array<std::uint8_t, crypto::nonce_bytes> receive_nonce_{};
    bool receive_nonce_seen_ = false;
    const char* context_ = "";
    settings_epoch* epoch_ = nullptr;
    std::uint64_t generation_ = 0;
};

}  // namespace client

using client_ptr = std::shared_ptr<client::client>;

}  // namespace mvl::network
