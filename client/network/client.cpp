/*
 * Opens and closes one client's connection to a node and agrees on its session keys. connect()
 * opens the socket and then runs the handshake, refuses, or carries on in clear if encryption was
 * not asked for. The handshake sends a request built from the security object and the cluster's
 * public key, and the checked reply fills the keys. connected_ tells whether there is a connection
 * to reuse or close, and closing one also wipes its keys, so each new connection has to agree on
 * its own.
 */
#include "client/network/client.h"

#include <fmt/format.h>
#include <sodium.h>
#include <tbb/cache_aligned_allocator.h>

#include "client/network/connection_error.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
#include "runtime/platform/endpoint_text.h"

namespace mvl::network::client {

std::shared_ptr<client> client::create(const tcp_endpoint& endpoint, boost::asio::io_context& io,
                                       const client_settings& settings, const char* context) {
    return std::allocate_shared<client>(tbb::cache_aligned_allocator<client>(), private_tag{}, endpoint, io,
                                        settings, context);
}

client::client(private_tag, const tcp_endpoint& endpoint, boost::asio::io_context& io,
               const client_settings& settings, const char* context)
    : endpoint_(endpoint),
      encrypt_(settings.encrypt),
      security_(settings.security),
      cluster_public_key_(settings.cluster_public_key),
      session_(io),
      timeout_ms_(settings.timeout_ms),
      context_(context != nullptr ? context : ""),
      epoch_(settings.epoch),
      generation_(settings.generation) {
    set_limits(settings.input_size_limit, settings.second_size_limit);
    session_.blocking_wait_ms = timeout_ms_;
    log::log(log::level::detailed, "created a client for {} with a timeout of {} ms for context {}",
             sys::endpoint_text(endpoint_), timeout_ms_, context_);
}

// Does not go through disconnect(), which would do nothing for a client that is not marked
// connected.
client::~client() {
    wipe_keys();
    session_.close();
}

void client::wipe_keys() noexcept {
    keys_.wipe();
    // sodium_memzero is not optimised away, as a plain memset on memory about to be freed may be.
    sodium_memzero(receive_nonce_.data(), receive_nonce_.size());
    receive_nonce_seen_ = false;
}

boost::system::error_code client::connect() {
    if (connected_) return {};
    if (auto ec = session_.connect(endpoint_, timeout_ms_)) {
        log::log(log::level::debug,
                 "socket {} - source {} - client could not connect to {} ({}), trying again",
                 fmt::ptr(&session_), context_, sys::endpoint_text(endpoint_), ec.message());
        return ec;
    }
    if (auto ec = session_.set_timeouts(timeout_ms_)) return ec;
    // Set before the handshake, because disconnect() does nothing while it is false and a failed
    // handshake relies on it to close the socket.
    connected_ = true;
    if (can_authenticate()) return handshake();
    if (encrypt_) {
        // Encryption was asked for but there is nothing to build a session key from: refuse
        // rather than let requests travel in clear.
        disconnect();
        return crypto::make_error(crypto::crypto_error::security_disabled);
    }
    return {};
}

void client::disconnect() noexcept {
    if (!connected_) return;
    session_.close();
    wipe_keys();
    connected_ = false;
}

void client::abort() noexcept {
    // Raised before the socket closes, so that an operation cut short by the close finds the flag
    // already set. Unlike disconnect(), this closes whether or not the client is marked connected.
    aborted_.store(true, std::memory_order_release);
    session_.close();
    wipe_keys();
    connected_ = false;
}

// The same code connect() returns when encryption lacks credentials, so the code alone does not
// prove a security change; replay() in caller_exchanges.cpp also checks that the client is no
// longer current.
boost::system::error_code client::refused_after_security_change() noexcept {
    return crypto::make_error(crypto::crypto_error::security_disabled);
}

bool client::can_authenticate() const noexcept {
    // Stays false if the check below is not run. The null tests come first because the later terms
    // dereference both pointers.
    bool able = false;
    (void)while_admitted([&]() -> boost::system::error_code {
        able = security_ != nullptr && security_->has_credentials() && cluster_public_key_ != nullptr &&
               !cluster_public_key_->empty();
        return {};
    });
    return able;
}

boost::system::error_code client::make_handshake_request(shared_buffer& request) const {
    // Dereferences both pointers unchecked, so it may be called only once can_authenticate() has
    // returned true.
    return while_admitted([&] { return security_->make_handshake_request(*cluster_public_key_, request); });
}

boost::system::error_code client::accept_handshake_reply(std::span<const std::uint8_t> reply) {
    if (auto ec = while_admitted(
            [&] { return security_->check_handshake_reply(keys_, *cluster_public_key_, reply); }))
        return ec;
    // From here on every frame of the session is sealed, whatever was asked at creation.
    encrypt_ = true;
    return {};
}

boost::system::error_code client::handshake_failure(const boost::system::error_code& ec) const {
    // Only a close by the node is logged and renamed; other errors, such as a time-out, pass
    // through unchanged.
    if (!is_closed_by_the_node(ec)) return ec;
    log::log(log::level::error,
             "socket {} - source {} - {} closed the connection during the secured handshake ({})",
             fmt::ptr(&session_), context_, sys::endpoint_text(endpoint_), ec.message());
    return handshake_closed();
}

boost::system::error_code client::handshake() {
    shared_buffer request;
    if (auto ec = make_handshake_request(request)) {
        disconnect();
        return ec;
    }
    // Only a view, so it has to be checked while r, which carries the reply's frame, is still in
    // scope.
    std::span<const std::uint8_t> reply;
    const exchange_result r =
        exchange(std::span<const std::uint8_t>(request->data(), request->size()), reply);
    if (r.error) {
        // Each failing exit disconnects first, so a failed handshake never leaves a connection
        // that connect() would take as ready.
        disconnect();
        return handshake_failure(r.error);
    }
    if (auto ec = accept_handshake_reply(reply)) {
        disconnect();
        return ec;
    }
    return {};
}

}  // namespace mvl::network::client
