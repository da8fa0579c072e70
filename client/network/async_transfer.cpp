/*
 * Runs a client's connect, request write and reply read as a chain of handlers on the session's
 * executor. async_connect ends at once, goes through the handshake or connects plainly;
 * write_query and async_send_blob frame a request under the client's gate and start the write. Its
 * end leads to on_sent, which starts the read; read_step repeats until frame_read_state has a
 * whole frame, and on_received decodes it and fires the query's completion. Each handler captures
 * the client, and those of an exchange the query too, so both stay alive while an operation is
 * pending. An error returned by a send function has not reached the query's completion, so its
 * caller must deliver it.
 */
#include "client/network/async_transfer.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <utility>
#include <vector>

#include "client/network/frame_buffer_sizing.h"
#include "client/wire/frame.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
#include "runtime/platform/endpoint_text.h"
#include "runtime/util/format_scaled.h"

namespace mvl::network {

using boost::system::error_code;

namespace {

// Must agree with the starting target of frame_read_state: the first read asks for target bytes,
// 1500, and writes them into a buffer of this size. Raising the target alone would write past the
// buffer.
constexpr std::uint64_t initial_receive_bytes = 1500;
// Caps one read, not the frame. With 2,500,000 bytes expected and 1500 received, full reads would
// ask for 1,048,576, then 1,048,576, then 401,348 bytes.
constexpr std::uint64_t max_receive_chunk = 1'048'576;
// 128 MiB. It limits nothing; above it, a connection error during a write gets a second log line
// about the peer's buffer size.
constexpr std::size_t large_write_bytes = 0x8000000;

std::string scaled(std::uint64_t bytes) {
    return util::format_scaled(bytes, 1024, "B");
}

// Separates the outcome of closing the socket on purpose from real failures: the write and read
// ends pass it on without logging it.
bool is_aborted(const error_code& ec) noexcept {
    return ec == boost::asio::error::operation_aborted;
}

std::uint64_t session_id(const session& s) noexcept {
    return s.identity().first;
}

// Delivers an error to a completion through the loop, never from the call that failed to start.
void post_error(const client_ptr& c, shared_completion done, const error_code& ec) {
    // A default code makes a successful result, which async_connect uses for a client already
    // connected. The completion and the code are held by value because the caller may have
    // returned before the loop runs this.
    boost::asio::post(c->get_session().executor(), [done = std::move(done), ec] {
        if (done) (void)(*done)(operation_result(ec));
    });
}

// The connect is bounded by the client's time-out: a timer on the loop closes the socket when
// it expires first, and the connect then fails with "timed out". An abort closes the socket
// too; either way the connect's handler sees the failure and nothing is written.
template <class Handler>
void session_async_connect(const client_ptr& c, Handler handler) {
    session& s = c->get_session();
    auto& socket = s.socket();
    // Opening here gives a failure to open its own path: it is posted, so the handler does not run
    // inside the caller's call.
    if (!socket.is_open()) {
        error_code ec;
        socket.open(c->endpoint().protocol(), ec);
        if (ec) {
            boost::asio::post(s.executor(), [handler = std::move(handler), ec]() mutable { handler(ec); });
            return;
        }
    }
    // Shared between the two handlers. The connect handler's copy keeps the timer alive, as
    // destroying it would cancel the wait; the flag tells that handler why the socket was closed.
    auto timer = std::make_shared<boost::asio::steady_timer>(s.executor());
    auto expired = std::make_shared<bool>(false);
    // A time-out of 0 means no limit: no wait is started, and the later cancel has nothing to
    // stop.
    if (c->timeout_ms() != 0) {
        timer->expires_after(std::chrono::milliseconds(c->timeout_ms()));
        timer->async_wait([c, expired](const error_code& ec) {
            // An error here means the wait was cancelled because the connect ended first; the
            // socket must then stay open.
            if (ec) return;
            *expired = true;
            error_code ignored;
            c->get_session().socket().close(ignored);
        });
    }
    socket.async_connect(
        c->endpoint(), [c, timer, expired, handler = std::move(handler)](error_code ec) mutable {
            timer->cancel();
            session& s = c->get_session();
            // Closing the socket makes the connect fail as aborted; the flag replaces that with
            // the real cause, so a time-out is not taken for a caller's abort.
            if (*expired) ec = boost::system::errc::make_error_code(boost::system::errc::timed_out);
            // An abort can arrive after the connect succeeded but before this handler runs;
            // without this check the caller would go on to use the client.
            if (!ec && c->aborted()) ec = boost::asio::error::operation_aborted;
            if (ec) {
                log::log(log::level::warning, "session {}:{} - cannot open connection: {}", fmt::ptr(&s),
                         session_id(s), ec.message());
                handler(ec);
                return;
            }
            s.apply_socket_options();
            // A peer may already be gone although the connect succeeded. Its address can then not
            // be read, and this counts as a failed connect.
            auto [peer, peer_error] = s.remote_endpoint();
            if (peer_error) {
                log::log(log::level::warning,
                         "session {}:{} - cannot open connection and get remote endpoint: {}", fmt::ptr(&s),
                         session_id(s), peer_error.message());
                handler(peer_error);
                return;
            }
            s.set_peer(peer);
            log::log(log::level::detailed, "session {}:{} - connected to {}", fmt::ptr(&s), session_id(s),
                     sys::endpoint_text(peer));
            handler(error_code());
        });
}

template <class Handler>
void start_write(const client_ptr& c, const serialization::output_buffers& pieces, Handler handler) {
    // The vector holds pointers and lengths, not bytes. async_write keeps its own copy of it, so
    // it may go out of scope here, but the bytes must stay valid until the handler runs; the
    // client and query captured there hold on to their owners.
    std::vector<boost::asio::const_buffer> sequence(pieces.begin(), pieces.end());
    const std::size_t requested = static_cast<std::size_t>(pieces.total_length());
    boost::asio::async_write(
        c->get_session().socket(), sequence,
        [c, requested, handler = std::move(handler)](const error_code& ec, std::size_t sent) mutable {
            // Comes after the write has ended, when its buffers are no longer being read, and
            // before the handler, which may go on to start the reply read.
            c->get_session().drop_large_scratch();
            handler(on_write_done(c->get_session(), ec, sent, requested));
        });
}

template <class Handler>
void read_step(const client_ptr& c, std::shared_ptr<frame_read_state> state, Handler handler) {
    // The subtraction relies on target being above received: true at the start (1500 and 0), and
    // later because read_step repeats only while done() is false.
    const std::uint64_t chunk = std::min(state->target - state->received, max_receive_chunk);
    auto into = boost::asio::buffer(state->buffer->data() + state->received, static_cast<std::size_t>(chunk));
    c->get_session().socket().async_read_some(
        into, [c, state, handler = std::move(handler)](const error_code& ec, std::size_t n) mutable {
            const error_code step = state->step(ec, n);
            if (!step && !state->done()) {
                // Not a growing call stack: async_read_some does not run its handler from inside
                // the starting call.
                read_step(c, std::move(state), std::move(handler));
                return;
            }
            const error_code end = on_read_done(c->get_session(), step);
            if (end) {
                handler(end, shared_buffer());
                return;
            }
            // Cut to the bytes received, so that the decoder sees the frame's length and not
            // unused space.
            state->buffer->resize(static_cast<std::size_t>(state->received));
            handler(error_code(), std::move(state->buffer));
        });
}

// Starts the read of one frame; the socket closed meanwhile is "not connected", and nothing runs.
template <class Handler>
error_code async_receive_frame(const client_ptr& c, Handler handler) {
    session& s = c->get_session();
    // Returned instead of given to the handler, so on_sent has to fire the completion itself in
    // this case.
    if (!s.is_open()) return boost::system::errc::make_error_code(boost::system::errc::not_connected);
    read_step(c, std::make_shared<frame_read_state>(s.input_size_limit), std::move(handler));
    return {};
}

// The receive and send completions, one form for message and blob queries: `decode` turns the
// frame into the query's reply and answers the decode result.
template <class Query, class Decode>
void on_received(const client_ptr& c, const std::shared_ptr<Query>& q, const error_code& ec,
                 shared_buffer frame, Decode decode) {
    // Past the write: whatever fails now, the node may have acted on the request.
    const auto written_then_failed = [](const error_code& e) {
        operation_result r(e);
        r.request_sent = true;
        return r;
    };
    if (ec) {
        log::log(log::level::warning, "did not return client {} because we could not receive the data: {}",
                 c->context(), ec.message());
        (void)invoke_completion(*q, written_then_failed(ec));
        c->disconnect();
        return;
    }
    // decode takes the frame by move, leaving this pointer empty, so the payload has to be taken
    // back from its result below.
    if (frame) {
        exchange_result decoded = decode(std::move(frame));
        if (decoded.error) {
            log::log(log::level::warning, "did not return client {} because we could not decode the data: {}",
                     c->context(), decoded.error.message());
            (void)invoke_completion(*q, written_then_failed(decoded.error));
            return;
        }
        frame = std::move(decoded.buffer);
    }
    (void)invoke_completion(*q, operation_result(std::move(frame)));
}

template <class Query, class Decode>
void on_sent(const client_ptr& c, std::shared_ptr<Query> q, const error_code& ec, Decode decode) {
    if (ec) {
        log::log(log::level::warning, "did not return client {} because we could not send the data: {}",
                 c->context(), ec.message());
        // request_sent stays false in this form: the request was not wholly written, unlike in the
        // failures after the write.
        invoke_completion(*q, ec);
        c->disconnect();
        return;
    }
    const error_code started =
        async_receive_frame(c, [c, q, decode](const error_code& e, shared_buffer frame) {
            on_received(c, q, e, std::move(frame), decode);
        });
    if (started) {
        operation_result r(started);
        // The write has succeeded by now, so a read that cannot start is still reported as a
        // request the node may have acted on.
        r.request_sent = true;
        (void)invoke_completion(*q, std::move(r));
    }
}

// The handshake is an ordinary blob exchange whose completion wraps the caller's. That inner
// completion judges the reply first, then hands the verdict to done, so the caller hears of one
// outcome for connect and handshake together.
void async_handshake(const client_ptr& c, shared_completion done) {
    shared_buffer request;
    if (error_code ec = c->make_handshake_request(request)) {
        post_error(c, std::move(done), ec);
        return;
    }
    // Filled by the decode step and read by the completion below; shared because both outlive this
    // function.
    auto reply = std::make_shared<std::span<const std::uint8_t>>();
    auto on_reply = make_completion([c, reply, done](operation_result r) -> error_code {
        error_code ec = r.error ? c->handshake_failure(r.error) : c->accept_handshake_reply(*reply);
        // After a failed send or receive the transfer step disconnects once more when this
        // completion returns, so disconnect() has to bear a second call.
        if (ec) c->disconnect();
        if (done) (void)(*done)(operation_result(ec));
        return ec;
    });
    // const_buffer does not own its bytes; listing request as keep-alive holds them until the
    // query is released.
    auto query = make_query(boost::asio::const_buffer(request->data(), request->size()), {request},
                            std::move(on_reply), nullptr);
    session_async_connect(c, [c, query, reply, done](const error_code& ec) {
        if (ec) {
            // Goes straight to done: no handshake has begun, so the query's completion, which
            // would turn the error into a handshake failure, is bypassed.
            if (done) (void)(*done)(operation_result(ec));
            return;
        }
        c->set_connected();
        // An error returned here means no write was started, so the completion has not run and is
        // fired by hand. This is already a loop handler, so the caller of async_connect is not
        // re-entered.
        if (error_code started = async_send_blob(c, query, reply)) invoke_completion(*query, started);
    });
}

}  // namespace

frame_read_state::frame_read_state(std::uint64_t input_limit)
    : limit(input_limit), buffer(make_shared_buffer(static_cast<std::size_t>(initial_receive_bytes))) {}

error_code frame_read_state::step(const error_code& read_error, std::size_t bytes) {
    received += bytes;
    // Nothing to parse when the read failed, when the header is already known (frame_size is set)
    // or when no byte came in.
    if (read_error || frame_size != 0 || bytes == 0) return read_error;
    // A header may arrive in parts: after 7 bytes the read goes on, and 9 more make 16, enough to
    // parse it.
    if (received < protocol::frame_header_size) return {};
    serialization::input_stream in(buffer->data(), protocol::frame_header_size);
    if (error_code ec = protocol::read_header(in)) return ec;
    // Adding 4 gives the size of the whole frame: 108 read here makes 112. Zero is refused, and so
    // is anything above UINT64_MAX - 4, where the sum would wrap to a tiny size and slip under the
    // limit.
    std::uint64_t length_plus_8 = 0;
    if (protocol::read_frame_length(in, length_plus_8) || length_plus_8 == 0 ||
        length_plus_8 > UINT64_MAX - 4)
        return protocol::make_error(protocol::protocol_error::invalid_header);
    const std::uint64_t size = length_plus_8 + 4;
    // Compared before the buffer is resized, so a length claimed by the peer cannot cause an
    // allocation beyond the limit.
    if (size > limit) {
        log::log(log::level::warning, "received a {} request - the configured maximum is {}", scaled(size),
                 scaled(limit));
        return make_error(network_error::input_buffer_too_small);
    }
    frame_size = size;
    // Up to 1500 bytes are already in the buffer and the next read continues at data() + received,
    // so the resize must keep them. A frame of 600 bytes that came in whole is done as soon as
    // target drops to 600.
    size_frame_buffer(*buffer, size);
    target = size;
    return {};
}

error_code on_write_done(const session& s, const error_code& error, std::size_t sent, std::size_t requested) {
    if (error) {
        if (!is_aborted(error)) {
            log::log(log::level::error, "session {}:{} - cannot send data: {} ({} sent, {} requested) to {}",
                     fmt::ptr(&s), session_id(s), error.message(), scaled(sent), scaled(requested),
                     s.remote_endpoint_text());
            const bool refused = error == boost::asio::error::connection_reset ||
                                 error == boost::asio::error::connection_aborted ||
                                 error == boost::asio::error::connection_refused;
            // Needs both a request above 128 MiB and a reset, aborted or refused connection;
            // exactly 128 MiB does not count.
            if (requested > large_write_bytes && refused)
                log::log(
                    log::level::error,
                    "session {}:{} - the remote host ({}) may have an insufficient input network buffer size "
                    "(data to send: {})",
                    fmt::ptr(&s), session_id(s), s.remote_endpoint_text(), scaled(requested));
        }
        return error;
    }
    // Reached without an error, so a differing count is turned into one here; otherwise on_sent
    // would wait for a reply to a partial request.
    if (sent == requested) return {};
    log::log(log::level::error, "session {}:{} - sent {} while {} were requested by {}", fmt::ptr(&s),
             session_id(s), scaled(sent), scaled(requested), s.remote_endpoint_text());
    return boost::system::errc::make_error_code(boost::system::errc::interrupted);
}

error_code on_read_done(const session& s, const error_code& error) {
    // Tested first so that a close by the peer gets its own code, even in the middle of a frame.
    // Errors found by step() pass through here too.
    if (error == boost::asio::error::eof) {
        log::log(log::level::detailed, "session {}:{} gracefully closed by peer {}", fmt::ptr(&s),
                 session_id(s), s.remote_endpoint_text());
        return make_error(network_error::closed_by_peer);
    }
    if (error && !is_aborted(error))
        log::log(log::level::debug, "session {}:{} - cannot receive data from {}: {}", fmt::ptr(&s),
                 session_id(s), s.remote_endpoint_text(), error.message());
    return error;
}

void async_connect(const client_ptr& c, shared_completion done) {
    // The order of the checks matters: an existing connection wins, then credentials lead to the
    // handshake, and the encryption check sees only clients that have none.
    if (c->connected()) {
        post_error(c, std::move(done), {});
        return;
    }
    if (c->can_authenticate()) {
        async_handshake(c, std::move(done));
        return;
    }
    if (c->encrypt()) {
        // Encryption was asked for without anything to build a session key from: never plain.
        post_error(c, std::move(done), crypto::make_error(crypto::crypto_error::security_disabled));
        return;
    }
    session_async_connect(c, [done = std::move(done)](const error_code& ec) {
        if (done) (void)(*done)(operation_result(ec));
    });
}

error_code async_send_blob(const client_ptr& c, std::shared_ptr<raw_query> query,
                           std::shared_ptr<std::span<const std::uint8_t>> reply) {
    return c->while_admitted([&]() -> error_code {
        if (c->aborted()) return boost::asio::error::operation_aborted;
        serialization::output_buffers pieces;
        // Read from the query before it is moved into the write handler below; the pieces may
        // refer to these bytes, and the handler's hold on the query keeps them valid.
        const auto* bytes = static_cast<const std::uint8_t*>(query->message.data());
        if (error_code ec = c->frame_blob(pieces, {bytes, query->message.size()})) return ec;
        auto decode = [c, reply](shared_buffer frame) { return c->decode_reply(std::move(frame), *reply); };
        start_write(c, pieces, [c, query = std::move(query), decode](const error_code& ec) mutable {
            on_sent(c, std::move(query), ec, decode);
        });
        return {};
    });
}

error_code write_query(const client_ptr& c, std::shared_ptr<message_query> query) {
    // Admitted under the gate: once a security change has returned, no client made before it
    // starts a frame.
    return c->while_admitted([&]() -> error_code {
        // Checked inside the gate, right before framing, so that a client aborted while it waited
        // for its turn starts no write.
        if (c->aborted()) return boost::asio::error::operation_aborted;
        serialization::output_buffers pieces;
        if (error_code ec = c->frame_request(pieces, query->message)) return ec;
        // Takes its own copy of the slot because the query is moved away below. Without a slot
        // nothing is decoded, and the completion receives the frame as it came.
        auto decode = [c, slot = query->reply](shared_buffer frame) {
            if (!slot) return exchange_result{{}, std::move(frame), true};
            return c->decode_reply(std::move(frame), *slot);
        };
        start_write(c, pieces, [c, query = std::move(query), decode](const error_code& ec) mutable {
            on_sent(c, std::move(query), ec, decode);
        });
        return {};
    });
}

}  // namespace mvl::network
