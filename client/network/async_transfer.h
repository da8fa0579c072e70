// The asynchronous steps of a network client on the handle's event loop: connect (with the
// handshake when the client has credentials), the write of one whole frame, and the read of
// exactly one reply frame.
//
// - Every step ends by calling exactly one completion, the query's or the connect caller's, and
//   never inline from the call that started it: a failure to even start is posted to the loop.
// - The connect is bounded by the client's time-out (a timer on the loop); the other steps are
//   bounded by the waiting side, which aborts by posting client::abort() to the loop (the socket
//   is only ever touched by the loop's thread once a step has started). An abort closes the
//   socket in any phase, and no write starts on an aborted client.
// - A client whose send or receive failed is disconnected right after the query's completion has
//   run; a reply that does not decode leaves the client connected (the caller drops it).
// Completions run on the loop's one thread, one at a time; a client carries one exchange at once.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <span>

#include "client/network/async_query.h"
#include "client/network/client.h"

namespace mvl::network {

// The read of one reply frame: the target grows from the first 1500 bytes to the frame's size
// once its 12 header bytes are in.
struct frame_read_state {
    std::uint64_t target = 1500;
    std::uint64_t limit = 0;
    std::uint64_t received = 0;
    std::uint64_t frame_size = 0;
    shared_buffer buffer;

    explicit frame_read_state(std::uint64_t input_limit);
    // After each read: adds the bytes, parses the header once 12 bytes are in (protocol errors,
    // network error 7 above the limit, the limit itself allowed) and resizes the buffer.
    boost::system::error_code step(const boost::system::error_code& read_error, std::size_t bytes);
    bool done() const noexcept { return received >= target; }
};

// The end of one asynchronous write: logs a failure or a short write and answers the error for
// the send completion (generic "interrupted" for a short write).
boost::system::error_code on_write_done(const session& s, const boost::system::error_code& error,
                                        std::size_t sent, std::size_t requested);

// The end of a read, before the completion sees it: end of file becomes network error 3 (logged
// at level 0), any other failure but operation aborted is logged at level 1.
boost::system::error_code on_read_done(const session& s, const boost::system::error_code& error);

// Connects the client (nothing when already connected), with the handshake when its settings
// allow; `done` receives the outcome on the loop.
void async_connect(const client_ptr& c, shared_completion done);

// Sends the query's bytes as a blob frame, then reads one frame and decodes it as a blob view
// into `reply`; the query's completion gets the outcome of the whole exchange.
boost::system::error_code async_send_blob(const client_ptr& c, std::shared_ptr<raw_query> query,
                                          std::shared_ptr<std::span<const std::uint8_t>> reply);

// Writes the query's message as one frame (sealed once the session has keys), then reads one
// frame and decodes it into the query's reply slot; the query's completion gets the outcome.
// An error to start the write is returned and nothing was started.
boost::system::error_code write_query(const client_ptr& c, std::shared_ptr<message_query> query);

}  // namespace mvl::network
