/*
 * Starts the read of one entry on a pooled connection and hands the outcome to the caller's
 * handler later, on the event loop. A status other than MVL_SUCCESS from the starting call means
 * that nothing was sent and the handler will not run; after success, failures too come through the
 * handler. The completion and an optional timer share one record of the read, and both run on the
 * loop, so its flags need no lock.
 */
#include "client/requests/blob_get_async.h"

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <variant>

#include "client/api/translate_error.h"
#include "client/network/async_exchange.h"
#include "client/requests/carrier_reply_checks.h"
#include "client/wire/carrier_payload.h"
#include "client/wire/entry_payloads.h"
#include "client/wire/packed_content.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"

namespace mvl::client {

using boost::system::error_code;

namespace {

constexpr const char* blob_get_label = "asynchronous blob get";

// One read in flight. The completion owns it; the time-out only looks at it while it lives.
// Everything but the construction is touched on the loop only.
struct pending_read {
    pending_read(const boost::asio::any_io_executor& executor, std::shared_ptr<const blob_get_handler> h,
                 std::shared_ptr<network::client_ptr> c)
        : handler(std::move(h)), carrier(std::move(c)), timer(executor) {}

    std::shared_ptr<const blob_get_handler> handler;
    // The exchange puts the decoded answer here; complete_read() takes it from there.
    std::shared_ptr<protocol::message> reply = make_reply_slot();
    // Also handed to async_request(), so the time-out looks up the client when it fires and aborts
    // only if there still is one.
    std::shared_ptr<network::client_ptr> carrier;
    boost::asio::steady_timer timer;
    bool finished = false;
    // Tells an abort by the read's own timer from any other network failure.
    bool timed_out = false;
};

// The outcome of a received reply; the error tells the road whether the client may be reused.
error_code decode_reply(const protocol::message& reply, const std::shared_ptr<mvl::buffer>& frame,
                        blob_get_reply& out) {
    if (const auto* carried = std::get_if<chord::chord_carrier_reply>(&reply)) {
        if (carried->result.error.failed()) {
            out.status = api::translate_error(carried->result.error, MVL_ORIGIN_REMOTE_SYSTEM);
            // A refusal is still a proper answer: the status goes to the handler, but no error is
            // returned, so the client may be reused.
            return {};
        }
        packed_content packed(carried->result.content_bytes(), 0);
        // `content` is only a view, so `buffer` has to own the bytes under it: the unpacked buffer
        // if there was something to unpack, else the received frame.
        if (packed.unpack() == packed_content::unpack_outcome::unpacked) {
            out.buffer = packed.buffer();
        } else {
            out.buffer = frame;
        }
        out.content = packed.output();
        return {};
    }
    if (const auto* result = std::get_if<protocol::result>(&reply); result && result->error.failed()) {
        out.status = api::translate_error(result->error, MVL_ORIGIN_REMOTE_SYSTEM);
        return {};
    }
    if (std::holds_alternative<chord::arc>(reply)) {
        // Another node holds the entry now; the next read asks the ring again.
        out.status =
            api::translate_error(chord::make_error(chord::chord_error::wrong_peer), MVL_ORIGIN_LOCAL_SYSTEM);
        return {};
    }
    log::log(log::level::error, "unexpected answer to an asynchronous blob get: {}",
             message_alternative_name(reply));
    out.status = invalid_reply().status;
    // An answer of the wrong kind, a plain result without an error among them, leaves the
    // connection in doubt, so here the road gets an error too.
    return chord::make_error(chord::chord_error::unexpected_reply);
}

error_code complete_read(pending_read& read, operation_result r) {
    // Set before the cancel, because a timer that has already expired may have its callback
    // queued; that callback then sees the flag and leaves the client alone.
    read.finished = true;
    read.timer.cancel();
    blob_get_reply out;
    error_code keep_client;
    if (r.error) {
        // The abort by the timer arrives as some other error, so the cause is replaced by the
        // time-out.
        const error_code cause =
            read.timed_out ? network::make_error(network::network_error::timed_out) : r.error;
        out.status = api::translate_error(cause, MVL_ORIGIN_LOCAL_SYSTEM);
        keep_client = cause;
    } else {
        keep_client = decode_reply(*read.reply, r.payload, out);
    }
    read.reply.reset();
    // An exception from the caller's handler must not reach the event loop, and the road still
    // needs to learn whether to keep the client.
    try {
        (*read.handler)(out);
    } catch (...) {
        log::log(log::level::error, "the completion of an asynchronous blob get threw");
    }
    return keep_client;
}

}  // namespace

mvl_error_t blob_get_async(api::handle& h, const api::entry_key& key, const blob_get_request& request) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    if (!request.handler || !*request.handler) return MVL_E_INVALID_ARGUMENT;
    if (const mvl_error_t status = h.ensure_connected()) return status;
    auto [node, lookup_error] = h.lookup_owner(key.id, 0, false);
    if (lookup_error) return api::translate_error(lookup_error, MVL_ORIGIN_LOCAL_SYSTEM);
    prepared_carrier_request prepared =
        prepare_carrier_request(build_get_request({key.alias, 0, 0, 0}), key.id, 0, nullptr, 0);
    if (prepared.error) return api::translate_error(prepared.error, MVL_ORIGIN_LOCAL_SYSTEM);

    network::client_pool& pool = h.broker().async_pool();
    auto [c, get_error] = pool.get(node.address, blob_get_label);
    if (get_error) return api::translate_error(get_error, MVL_ORIGIN_LOCAL_SYSTEM);
    // The timer is built on the executor of the client's session, which puts its callback on the
    // same loop as the completion.
    auto read = std::make_shared<pending_read>(c->get_session().executor(), request.handler,
                                               std::make_shared<network::client_ptr>(c));
    // Armed before the exchange starts, so the loop's cancel always comes after this thread's
    // last touch of the timer.
    if (const std::uint64_t timeout = h.timeout_ms(); timeout != 0) {
        read->timer.expires_after(std::chrono::milliseconds(timeout));
        read->timer.async_wait([weak = std::weak_ptr<pending_read>(read)](const error_code& ec) {
            const auto r = weak.lock();
            if (ec || !r || r->finished || !*r->carrier) return;
            r->timed_out = true;
            (*r->carrier)->abort();
        });
    }
    // This capture is the owning reference that keeps the read alive until its completion has run.
    auto completion =
        make_completion([read](operation_result r) { return complete_read(*read, std::move(r)); });
    const protocol::message message(prepared.request);
    auto query = make_query(message, {prepared.payload_buffer}, std::move(completion), read->reply);
    // The loop may complete the read before this call returns, so nothing of `read` may be touched
    // afterwards.
    network::async_request(pool, c, std::move(query), read->carrier);
    return MVL_SUCCESS;
}

}  // namespace mvl::client
