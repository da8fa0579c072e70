// Exchanges with several nodes at once that the calling thread drives itself, for requests that
// change nothing on the nodes.
//
// - exchange_on_caller(): a client for every exchange from the pool first (the loop's own, so
//   that its connections serve both roads), so that a pool that cannot give one fails the call
//   before anything is sent; then every request is
//   written, and the replies are read as they arrive, one poll over the sockets, every read
//   bounded by one deadline (the time-out from the start of the reads), so that k silent nodes
//   hold the caller about one time-out, not k. A node still silent at the deadline is aborted:
//   its connection is closed and it fails with "operation aborted", as on the loop's road.
// - Once a reply's frame length is known, its socket's receive low-water mark is the frame's rest
//   (at most 1 MiB), so that a large reply comes in a few large reads rather than one per wake-up
//   of its segments; it is back at one byte once the frame is in (a socket that refuses that is
//   not pooled), so the connection's next reply wakes the poll from its first byte.
// - No hand-off: neither the event loop nor a second thread takes part, so an exchange costs the
//   write, a poll and the reads, as a plain blocking exchange would.
// - A failure on a connection taken from the pool is tried once more on a fresh connection by the
//   one resend rule (may_resend, sync_requester.h); the requests only read, so the rule allows
//   it whether or not the first one was written.
// - Each exchange's outcome lands in the exchange: the error, the frame its reply was decoded
//   from, and the client that carried it. The caller gives that client back to the pool once it
//   accepted the reply; a failed exchange's client is never pooled.
// Calling thread only; the clients are the caller's until the call returns.
#pragma once

#include <cstdint>
#include <span>

#include "client/network/client.h"
#include "client/network/client_pool.h"
#include "client/wire/message.h"

namespace mvl::network {

struct caller_exchange {
    // In: the node, the request, and where its reply is decoded; the caller keeps all three.
    tcp_endpoint endpoint;
    const protocol::message* request = nullptr;
    protocol::message* reply = nullptr;
    // Out.
    client_ptr client;
    exchange_result result;
};

// The pool's error when it cannot give a client for one of the exchanges (nothing was sent);
// otherwise success, and every exchange carries its own outcome.
boost::system::error_code exchange_on_caller(client_pool& pool, const char* context,
                                             std::span<caller_exchange> exchanges, std::uint64_t timeout_ms);

}  // namespace mvl::network
