// mvl::network::sync_requester: the blocking exchange of one message with one node, and the
// node-configuration queries built on it.
//
// - request(): a client from the "sync" pool, connected when needed, one exchange. A reused
//   connection that failed with an error a fresh connection may cure is tried once more on a new
//   connection, but only when the node cannot have acted on the request: it was not fully sent,
//   or it only reads (may_resend, the asynchronous road's rule too). A client made under older
//   settings never carries the second attempt. The client returns to its pool only after a
//   success.
// - The reply is decoded into the caller's message; it points into the result's buffer, which
//   the caller keeps for as long as it reads the reply.
// - The pool is the handle's "sync" pool (the clients broker owns both pools).
// Any number of threads may run requests at once: each gets its own client.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include "client/network/client_pool.h"
#include "client/wire/message.h"

namespace mvl::network {

// Node-configuration kinds, the byte carrier message 23 sends.
enum class node_config_kind : std::uint8_t { replication_factor = 2, buffer_max_size = 3, profiling = 5 };

// Whether the node leaves its state as it was when it answers the message, so that sending it a
// second time cannot apply anything twice.
bool is_read_only_request(const protocol::message& m) noexcept;
// The same for a list of carrier requests sent as one message: every one of them only reads.
bool carrier_requests_only_read(std::span<const chord::chord_carrier_request> requests) noexcept;

// The one resend rule of both roads: an exchange that failed on a connection taken from the pool
// (it may have gone stale while idle) is sent once more on a fresh connection when the error is
// one a new connection may cure (not a time-out) and the node cannot have acted on the request:
// not every byte of it was written, or it changes nothing. A write that may have been stored is
// never resent.
bool may_resend(bool reused, const boost::system::error_code& error, bool request_sent,
                const protocol::message& request) noexcept;

class sync_requester {
public:
    struct result {
        boost::system::error_code error;
        std::shared_ptr<mvl::buffer> buffer;
        // Whether the last attempt wrote the whole request, so that the node may have acted on it.
        bool request_sent = false;
    };

    explicit sync_requester(client_pool& pool) : pool_(&pool) {}

    static constexpr std::size_t any_alternative = protocol::message_alternatives;

    // With `expected` set, a reply of another alternative fails with chord error 4 and its
    // client is not pooled, as for any failed exchange.
    result request(const tcp_endpoint& endpoint, const char* context, const protocol::message& request,
                   protocol::message& reply, std::size_t expected = any_alternative);

    std::pair<boost::system::error_code, std::uint32_t> get_replication_factor(const chord::node_info& node);
    std::pair<boost::system::error_code, std::uint64_t> get_buffer_max_size(const chord::node_info& node);
    std::pair<boost::system::error_code, bool> get_profiling(const chord::node_info& node);

    tcp_endpoint local_endpoint() const;

private:
    std::pair<boost::system::error_code, std::uint64_t> query_config(const chord::node_info& node,
                                                                     node_config_kind kind);

    mutable std::mutex local_endpoint_lock_;
    tcp_endpoint local_endpoint_;
    client_pool* pool_;
};

}  // namespace mvl::network
