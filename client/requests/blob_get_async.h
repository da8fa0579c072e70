// The blob read of the single-entry road sent on the asynchronous road: the caller's thread
// issues it and goes on; the reply is decoded on the handle's event loop.
//
// - blob_get_async(): connects when needed, locates the entry's owner in the handle's ring view,
//   builds the read (message 1, a blob read) and starts one exchange through the "async" pool
//   (async_exchange.h: one replay on a fresh client when a pooled connection failed). A failure
//   before the exchange starts is answered at once and the handler is never called.
// - Otherwise the request's handler is called exactly once, on the event loop, with the outcome:
//   the content (unpacked when it came packed, viewing `buffer`), or a status with severity
//   bits: a failure the node reported (remote origin), a failed or timed-out exchange (local
//   origin), or 0xA3000031 for an answer a blob read never gets (that client is not reused).
// - An exchange that has no answer within the handle's time-out is aborted, so a silent node
//   still gives its completion. There is no retry: unlike the blocking road, nothing here waits
//   to try again, and the ring view is left as it is (the loop never takes the ring's lock).
// - The handler must not block; an exception it throws is swallowed, nothing leaves the loop.
// Any thread may issue; the handle must stay open until every issued read has completed (closing
// it stops the loop, and completions not yet run are then dropped).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "client/api.h"
#include "client/api/handle.h"
#include "runtime/memory/buffer.h"
#include "runtime/names/entry_key.h"

namespace mvl::client {

struct blob_get_reply {
    mvl_error_t status = MVL_SUCCESS;
    std::span<const std::uint8_t> content;  // empty on failure
    // Holds the bytes `content` views; the handler gives it back by releasing it.
    std::shared_ptr<mvl::buffer> buffer;
};

using blob_get_handler = std::function<void(blob_get_reply&)>;

// What one read carries: the handler, which many reads may share.
struct blob_get_request {
    std::shared_ptr<const blob_get_handler> handler;
};

mvl_error_t blob_get_async(api::handle& h, const api::entry_key& key, const blob_get_request& request);

}  // namespace mvl::client
