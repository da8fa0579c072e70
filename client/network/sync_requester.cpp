/*
 * Carries one message to a node and back on the calling thread, and builds small configuration
 * queries on that exchange. A request takes a client from the pool, connects it if needed,
 * exchanges once and perhaps a second time, then checks which alternative came back. Success
 * records the local endpoint and gives the client back; failure lets the client go. The
 * configuration getters share one query, which wraps a single byte in a read-only carrier request,
 * and each turns the 64-bit answer into its own type. The requester only points at its pool, so
 * the pool must outlive it; the recorded endpoint has its own mutex.
 */
#include "client/network/sync_requester.h"

#include <fmt/format.h>

#include "client/wire/carrier_payload.h"
#include "client/wire/carrier_requests.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
#include "runtime/platform/endpoint_text.h"

namespace mvl::network {

using boost::system::error_code;

// An alternative not listed here counts as a write, so a new message type is not resent after a
// full send until it is added to the switch.
bool is_read_only_request(const protocol::message& m) noexcept {
    switch (m.index()) {
        case protocol::alternative_index_v<chord::chord_request_ping>:
        case protocol::alternative_index_v<chord::chord_request_timestamp>:
        case protocol::alternative_index_v<chord::chord_request_config>:
        case protocol::alternative_index_v<chord::chord_request_get_successor_of>:
        case protocol::alternative_index_v<chord::chord_request_closest_preceding_finger>:
            return true;
        case protocol::alternative_index_v<chord::chord_carrier_request>:
            // The kind is a set of bits: the reads bit decides, whatever other bits stand beside
            // it.
            return (std::get<chord::chord_carrier_request>(m).payload_kind & mvl::client::payload_reads) != 0;
        case protocol::alternative_index_v<std::vector<chord::chord_carrier_request>>:
            return carrier_requests_only_read(std::get<std::vector<chord::chord_carrier_request>>(m));
        default:
            return false;
    }
}

bool carrier_requests_only_read(std::span<const chord::chord_carrier_request> requests) noexcept {
    for (const auto& r : requests)
        if ((r.payload_kind & mvl::client::payload_reads) == 0) return false;
    // An empty list ends here too and counts as read-only.
    return true;
}

// A ping fully sent on a pooled connection that then broke gives true; a carrier write in the same
// case gives false, but true if its bytes were not all written.
bool may_resend(bool reused, const error_code& error, bool request_sent,
                const protocol::message& request) noexcept {
    // A time-out tells of a slow node, not of a stale connection: a second send would only spend
    // a second time-out.
    return reused && !is_permanent_error(error) && error != boost::system::errc::timed_out &&
           (!request_sent || is_read_only_request(request));
}

sync_requester::result sync_requester::request(const tcp_endpoint& endpoint, const char* context,
                                               const protocol::message& request, protocol::message& reply,
                                               std::size_t expected) {
    auto taken = pool_->get(endpoint, context);
    if (taken.second) return {taken.second, nullptr};
    client_ptr c = std::move(taken.first);
    // Read before attempt() connects: afterwards a newly opened connection would look like a
    // pooled one.
    const bool reused = c->connected();
    const auto attempt = [&]() -> exchange_result {
        if (error_code ec = c->connect()) return {ec, nullptr, false};
        return c->exchange(request, reply);
    };
    exchange_result outcome = attempt();
    bool outcome_on_fresh = false;
    // A client the gate refused wrote nothing: it made way for one under the new settings.
    const bool refused = outcome.error == client::client::refused_after_security_change() && !c->current();
    // A refused client bypasses may_resend(), which would say no on a first connection although
    // nothing reached the node. There is no loop, so a request makes at most two attempts.
    if (refused || may_resend(reused, outcome.error, outcome.request_sent, request)) {
        // Without this, connect() in the second attempt would find the failed connection still in
        // place.
        c->disconnect();
        if (!c->current()) {
            // The settings changed under this client: the second attempt runs on a new one.
            taken = pool_->get(endpoint, context);
            if (taken.second) return {taken.second, nullptr};
            c = std::move(taken.first);
        }
        outcome = attempt();
        outcome_on_fresh = true;
    }
    // Checked only after a clean exchange, so that a transport error keeps its own code.
    if (!outcome.error && expected != any_alternative && reply.index() != expected)
        outcome.error = chord::make_error(chord::chord_error::unexpected_reply);
    if (outcome.error) {
        if (outcome.error != boost::asio::error::operation_aborted)
            log::log(log::level::debug,
                     "client {} (timeout: {} ms) - could not receive response to synchronous request sent to "
                     "{}: {}",
                     fmt::ptr(c.get()), c->timeout_ms(), sys::endpoint_text(endpoint),
                     outcome.error.message());
        // The client is not given back: its connection may still deliver a late reply, which the
        // next request would take for its own.
        return {outcome.error, std::move(outcome.buffer), outcome.request_sent};
    }
    // A connection keeps its local end: only one opened by this request can tell something new.
    if (!reused || outcome_on_fresh) {
        // Read before give_back(), after which another thread may hold this client.
        const tcp_endpoint local = c->local_endpoint();
        std::lock_guard lock(local_endpoint_lock_);
        local_endpoint_ = local;
    }
    pool_->give_back(std::move(c));
    return {{}, std::move(outcome.buffer), true};
}

// Returns a copy taken under the lock; it is a default endpoint until a first request has
// succeeded.
tcp_endpoint sync_requester::local_endpoint() const {
    std::lock_guard lock(local_endpoint_lock_);
    return local_endpoint_;
}

std::pair<error_code, std::uint64_t> sync_requester::query_config(const chord::node_info& node,
                                                                  node_config_kind kind) {
    const auto byte = static_cast<std::uint8_t>(kind);
    // Marked as a read, so may_resend() allows a second send even after the whole query was
    // written.
    mvl::client::built_payload payload = mvl::client::build_payload<serialization::output_buffers>(
        {mvl::client::message_ids::ring_exchange, 0}, mvl::client::payload_reads, 4, 2,
        [byte](auto& out, serialization::write_cursor& cur) { serialization::write_u8(out, cur, byte); });
    mvl::client::prepared_carrier_request prepared =
        mvl::client::prepare_carrier_request(std::move(payload), node.id, 0, nullptr, 0);
    if (prepared.error) return {prepared.error, 0};
    protocol::message reply;
    const result r = request(node.address, "get replication factor", protocol::message(prepared.request),
                             reply, protocol::alternative_index_v<chord::chord_carrier_reply>);
    if (r.error) return {r.error, 0};
    // Not null here: request() has already turned a reply of another alternative into an error.
    const auto* carrier = std::get_if<chord::chord_carrier_reply>(&reply);
    // The node's own error arrives in a successful exchange, so the client is already back in the
    // pool.
    if (carrier->result.error) return {carrier->result.error, 0};
    return {{}, static_cast<std::uint64_t>(carrier->result.value)};
}

std::pair<error_code, std::uint32_t> sync_requester::get_replication_factor(const chord::node_info& node) {
    auto [ec, value] = query_config(node, node_config_kind::replication_factor);
    if (ec) return {ec, 0};
    // Narrowed before the range check: 0x100000003 becomes 3 and passes, while 0 and 5 are
    // replaced by 1.
    auto factor = static_cast<std::uint32_t>(value);
    if (factor == 0 || factor > 4) {
        log::log(log::level::error, "invalid replication factor received {}, setting to 1", factor);
        factor = 1;
    }
    return {{}, factor};
}

std::pair<error_code, std::uint64_t> sync_requester::get_buffer_max_size(const chord::node_info& node) {
    return query_config(node, node_config_kind::buffer_max_size);
}

std::pair<error_code, bool> sync_requester::get_profiling(const chord::node_info& node) {
    auto [ec, value] = query_config(node, node_config_kind::profiling);
    // A non-zero value means on; a failed query answers false beside its error.
    return {ec, !ec && value != 0};
}

}  // namespace mvl::network
