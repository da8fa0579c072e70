/*
 * Builds transaction tokens: a copy of the ring, its first node and, on request, a timestamp from
 * the node that owns the entry. acquire_timestamp() runs these steps in order, since the owner is
 * found in the ring copy and the timestamp is asked of that owner. Failures come back as client
 * status codes, with a separate answer for a handle that knows no cluster endpoints.
 */
#include "client/api/timestamps.h"

#include <algorithm>

#include "client/api/ring_traversal.h"
#include "client/api/status.h"
#include "client/api/translate_error.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
#include "runtime/platform/endpoint_text.h"

namespace mvl::client {

namespace {

bool all_zero(const void* p, std::size_t n) noexcept {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return std::all_of(b, b + n, [](std::uint8_t v) { return v == 0; });
}

// The 16-byte part of a timestamp: its two 64-bit numbers, first then second, little-endian.
std::array<std::uint8_t, 16> sixteen_byte_part(const mvl::uuid& u) noexcept {
    std::array<std::uint8_t, 16> out{};
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<std::uint8_t>(u.first >> (8 * i));
        out[8 + i] = static_cast<std::uint8_t>(u.second >> (8 * i));
    }
    return out;
}

}  // namespace

// Reverses sixteen_byte_part(): byte 0 becomes the lowest byte of first, byte 8 that of second.
// Only the low 32 bits of the token's counter fit into the result.
mvl::uuid token_uuid(const transaction_token& token) noexcept {
    mvl::uuid u;
    for (int i = 0; i < 8; ++i) {
        u.first |= static_cast<std::uint64_t>(token.timestamp_16[i]) << (8 * i);
        u.second |= static_cast<std::uint64_t>(token.timestamp_16[8 + i]) << (8 * i);
    }
    u.id = token.timestamp_32;
    u.counter = static_cast<std::uint32_t>(token.counter);
    return u;
}

// Two digits per byte in storage order, zeros kept and no separators, so this text differs from
// that of format_id().
std::string id_text(const chord::entry_id& id) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : id) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::pair<mvl::uuid, mvl_error_t> get_timestamp(api::handle* h, const chord::node_info& node) {
    if (!api::is_valid_handle(h)) return {{}, MVL_E_INVALID_HANDLE};
    protocol::message reply;
    const auto r = h->acquire_client(node, protocol::message(chord::chord_request_timestamp{}), reply);
    if (r.error) return {{}, api::translate_error(r.error, MVL_ORIGIN_LOCAL_SYSTEM)};
    const auto* value = std::get_if<mvl::uuid>(&reply);
    if (value == nullptr) {
        boost::system::error_code ec = chord::make_error(chord::chord_error::unexpected_reply);
        // A reply of another type counts as unexpected unless it is a result carrying an error;
        // then that error is more telling and replaces the default.
        if (const auto* res = std::get_if<protocol::result>(&reply); res != nullptr && res->error)
            ec = res->error;
        return {{}, api::translate_error(ec, MVL_ORIGIN_REMOTE_SYSTEM)};
    }
    // A timestamp needs both parts: zero in both 64-bit numbers, or zeros throughout the id, is
    // refused even when the other part is filled.
    if ((value->first == 0 && value->second == 0) || all_zero(value->id.data(), value->id.size()))
        return {{}, MVL_E_INVALID_REPLY};
    return {*value, MVL_SUCCESS};
}

// An unstable ring on a handle without endpoints means that it was not connected; other statuses
// pass through unchanged.
mvl_error_t ring_view_status(api::handle& h, mvl_error_t status) {
    return status == MVL_E_UNSTABLE_CLUSTER && h.cluster_endpoints().empty() ? MVL_E_NOT_CONNECTED : status;
}

mvl_error_t empty_ring_status(api::handle& h) {
    if (h.cluster_endpoints().empty()) return MVL_E_NOT_CONNECTED;
    log::log(log::level::error, "could not determine any node in cluster, ring size: {}", 0);
    return MVL_E_UNSTABLE_CLUSTER;
}

mvl_error_t acquire_timestamp(transaction_token& token, api::handle& h, const chord::entry_id& id, bool force,
                              bool with_timestamp) {
    token.ring = chord::refresh_and_copy(h.ring(), force);
    if (token.ring.status != MVL_SUCCESS) return ring_view_status(h, token.ring.status);
    if (token.ring.arcs.empty()) return empty_ring_status(h);
    token.first_node = token.ring.arcs.front().node;
    const auto owner = chord::ring_state::find_node(token.ring.arcs, id);
    if (owner == token.ring.arcs.end()) {
        log::log(log::level::error, "could not find successor for {} while building a transaction token",
                 id_text(id));
        return MVL_E_UNSTABLE_CLUSTER;
    }
    // Comes after the owner search, so a token without a timestamp still requires a ring in which
    // the entry has an owner.
    if (!with_timestamp) return MVL_SUCCESS;
    const auto [value, status] = get_timestamp(&h, owner->node);
    token.timestamp_16 = sixteen_byte_part(value);
    token.timestamp_32 = value.id;
    // Replaces the low 32 bits and keeps the high ones: 0x500000007 with a new counter of 9
    // becomes 0x500000009.
    token.counter = (token.counter & ~std::uint64_t{0xFFFFFFFFu}) | value.counter;
    if (status != MVL_SUCCESS) {
        log::log(log::level::error, "could not generate timestamp with node {}: {}",
                 sys::endpoint_text(owner->node.address), api::status_message(status));
        return status;
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::client
