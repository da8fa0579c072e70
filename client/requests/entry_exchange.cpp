/*
 * Carries one request about one entry through lookup, build, send and check until an attempt
 * settles it. run_exchange() passes each reply to check_single_entry_reply(), which updates the
 * ring view and tells through context.retry whether another attempt makes sense. Each attempt
 * starts with a fresh outcome, so the result describes the last attempt alone.
 */
#include "client/requests/entry_exchange.h"

#include "client/requests/carrier_reply_checks.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
#include "runtime/platform/endpoint_text.h"

namespace mvl::client {

using boost::system::error_code;

namespace {

error_code unexpected_reply() {
    return chord::make_error(chord::chord_error::unexpected_reply);
}

bool is_wrong_peer(const error_code& ec) {
    return ec == chord::make_error(chord::chord_error::wrong_peer);
}

}  // namespace

error_code check_single_entry_reply(exchange_context& context, const protocol::message& reply) {
    api::handle& h = *context.handle;
    if (const auto* carrier = std::get_if<chord::chord_carrier_reply>(&reply)) {
        // The carrier's own error is not examined here: the exchange counts as done, and the
        // decoder given to run_entry_request() judges what the reply carries.
        add_reply_messages(&h.messages(), context.entry_name, *carrier);
        return {};
    }
    if (const auto* record = std::get_if<chord::arc>(&reply)) {
        if (chord::is_valid_ring_record(*record)) {
            chord::ring_state::mutex_type::scoped_lock lock(h.ring().mutex(), true);
            h.ring().insert_arc(*record);
        }
        // Set even when the record was invalid and nothing was inserted; the next lookup then runs
        // with repeat set all the same.
        context.retry = true;
        return chord::make_error(chord::chord_error::wrong_peer);
    }
    if (const auto* result = std::get_if<protocol::result>(&reply)) {
        h.messages().add(context.entry_name, result->messages);
        if (result->error.failed()) {
            if (context.on_failure == carried_failure::drops_node) h.ring().drop_node(context.node.id);
            // Only a wrong-peer failure leads to another attempt; any other carried failure is
            // taken as the answer to the request.
            context.retry = is_wrong_peer(result->error);
            return result->error;
        }
        if (result->content_size() != 0) {
            log::log(log::level::error, "unexpected content from remote node {}",
                     sys::endpoint_text(context.node.address));
            h.ring().drop_node(context.node.id);
            return unexpected_reply();
        }
        return {};
    }
    log::log(log::level::error, "unexpected answer from {}: {}", sys::endpoint_text(context.node.address),
             message_alternative_name(reply));
    h.ring().drop_node(context.node.id);
    return unexpected_reply();
}

namespace detail {

entry_outcome run_exchange(api::handle& h, const entry_request_kind& kind, const entry_target& target,
                           std::uint32_t mode, const payload_source& source) {
    entry_outcome last;
    bool repeat = false;
    // The loop step sets repeat, so it also takes effect after a continue: false for attempt 0,
    // true for attempts 1 and 2.
    for (int attempt = 0; attempt < max_entry_attempts; ++attempt, repeat = true) {
        last = entry_outcome{};
        auto [node, lookup_error] = kind.locator == entry_locator::owner
                                        ? h.lookup_owner(target.id, mode, repeat)
                                        : h.lookup_replica(target.id, mode, repeat);
        if (lookup_error) {
            last.error = lookup_error;
            continue;
        }
        built_payload payload = source.build();
        // Has to be read before the payload is moved into the carrier request. A kind without the
        // read bit counts as a write, which is the cautious side for repeating.
        const bool writes = (payload.payload_kind & payload_reads) == 0;
        prepared_carrier_request prepared =
            prepare_carrier_request(std::move(payload), target.id, 0, nullptr, kind.flags);
        if (prepared.error) {
            last.error = prepared.error;
            return last;
        }
        const protocol::message request(prepared.request);
        network::sync_requester::result sent = h.acquire_client(node, request, last.reply);
        last.buffer = std::move(sent.buffer);
        if (sent.error) {
            h.ring().drop_node(node.id);
            last.error = sent.error;
            last.reply = protocol::message{};
            if (writes && sent.request_sent) return last;
            continue;
        }
        if (const auto* carrier = std::get_if<chord::chord_carrier_reply>(&last.reply);
            carrier != nullptr && carrier->client_id != prepared.request.client_id) {
            // An answer to another request: whether this one was acted on is unknown.
            log::log(log::level::error, "node in error: a reply names a request the node was not sent");
            // Reads and writes alike end here without another attempt, and the node stays in the
            // ring view.
            last.error = network::make_error(network::network_error::corrupted_data);
            last.reply = protocol::message{};
            return last;
        }
        exchange_context context{&h, node, target.name, kind.on_failure, false};
        last.error = check_single_entry_reply(context, last.reply);
        const auto* result = std::get_if<protocol::result>(&last.reply);
        // Also true for a successful result without content, where last.error is clear.
        // run_entry_request() therefore tests this flag beside the error, and resets the
        // connection state instead of translating the error.
        last.unexpected = !std::holds_alternative<chord::chord_carrier_reply>(last.reply) &&
                          !std::holds_alternative<chord::arc>(last.reply) &&
                          !(result && result->error.failed());
        // Three arcs in a row fall out of the loop, and the caller gets wrong_peer from the third
        // attempt.
        if (!context.retry) return last;
    }
    return last;
}

}  // namespace detail

}  // namespace mvl::client
