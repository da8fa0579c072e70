// One request to one node without blocking the caller, with one replay on a fresh client.
//
// - async_request(): runs on the caller's thread and only starts the chain; connecting, writing,
//   reading and decoding then run on the handle's event loop (async_transfer.h).
// - The exchanged query is a copy of the caller's (same message, keep-alive list and reply slot)
//   whose completion is the first-attempt completion. A failure on a connection that was already
//   open (a pooled one that may have gone stale) is replayed once on another client of the same
//   pool by the rule of both roads (may_resend, sync_requester.h): only a request not wholly
//   written, or one that changes nothing. There is no second replay.
// - The caller's completion is called exactly once, with the outcome; only when it accepts it
//   (answers success) does the client that carried the exchange go back to the pool.
// The pool must outlive every started exchange (the clients broker stops the loop first).
#pragma once

#include <boost/system/error_code.hpp>
#include <memory>

#include "client/network/async_query.h"
#include "client/network/client_pool.h"

namespace mvl::network {

// `carrier`, when given, names the client that carries the exchange: the replay puts its own
// client there. It is written and read only on the loop, so a waiter aborts the exchange by
// posting a disconnect of whatever it names.
void async_request(client_pool& pool, const client_ptr& c, std::shared_ptr<message_query> caller,
                   std::shared_ptr<client_ptr> carrier = nullptr);

// Connects when the client is not connected, then writes the query; an error to start the write
// of a connected client is returned (the query's completion has not been called).
boost::system::error_code async_exchange(const client_ptr& c, std::shared_ptr<message_query> exchanged);

}  // namespace mvl::network
