/*
 * Moves an operation's carrier requests to the nodes and turns whatever comes back into replies or
 * one error code. send_order pairs each group with its node's ring entry, and exchange_group then
 * runs one group's exchange and sorts the answer by message alternative. The send_node_groups
 * template joins the two. exchange_single is the shorter path for one request, leaving the caller
 * to interpret the reply, with unexpected_reply_status for the wrong kinds.
 */
#include "client/requests/node_sends.h"

#include <algorithm>

#include "client/api/translate_error.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::client {

namespace {

error_code unexpected_reply() {
    return chord::make_error(chord::chord_error::unexpected_reply);
}

}  // namespace

group_exchange exchange_group(api::handle& h, const chord::node_info& node, const node_group& group) {
    group_exchange out;
    const protocol::message request(group.carrier_requests);
    protocol::message reply;
    auto r = h.acquire_client(node, request, reply);
    // Taken before the error check because the replies moved out below view this buffer, so it has
    // to travel with them in the result.
    out.keep = std::move(r.buffer);
    if (r.error) {
        out.error = r.error;
        return out;
    }
    if (auto* replies = std::get_if<std::vector<chord::chord_carrier_reply>>(&reply)) {
        if (replies->size() != group.entry_names.size())
            out.error = unexpected_reply();
        else
            out.replies = std::move(*replies);
    } else if (auto* one = std::get_if<chord::chord_carrier_reply>(&reply)) {
        // A lone carrier reply is refused even for a group of one entry; it serves only as a
        // source for the error.
        out.error = one->result.error.failed() ? one->result.error : unexpected_reply();
    } else if (auto* result = std::get_if<protocol::result>(&reply)) {
        out.error = result->error.failed() ? result->error : unexpected_reply();
    } else {
        out.error = unexpected_reply();
    }
    return out;
}

std::vector<std::pair<chord::node_info, const node_group*>> send_order(api::handle& h,
                                                                       const request_state& state) {
    // The pointers refer into state.groups, so the state must outlive the order and its groups
    // must not be changed meanwhile.
    std::vector<std::pair<chord::node_info, const node_group*>> order;
    for (const node_group& g : state.groups) {
        const auto& arcs = state.token.ring.arcs;
        const auto it = std::find_if(arcs.begin(), arcs.end(),
                                     [&](const chord::arc& a) { return a.node.id == g.node_id; });
        if (it != arcs.end()) order.emplace_back(it->node, &g);
    }
    // Fisher-Yates from the front, driven by the handle's shuffle state, so the order in which
    // nodes are asked (and their failures compared) differs per call.
    std::uint64_t s = order.size() > 1 ? h.take_shuffle_state() : 0;
    for (std::size_t i = 1; i < order.size(); ++i) {
        s = s * 214013u + 2531011u;
        // The draw uses the state's high bits, since the low bits of such a generator repeat
        // quickly. Starting from s = 1 with two nodes, s becomes 2745024, the shift leaves 0, j is
        // 0 and the two swap.
        const std::size_t j = static_cast<std::size_t>((s >> 33) % (i + 1));
        if (j != i) std::swap(order[i], order[j]);
    }
    return order;
}

error_code exchange_single(api::handle& h, const chord::node_info& node,
                           const chord::chord_carrier_request& request, protocol::message& reply,
                           shared_buffer& keep) {
    const protocol::message message(request);
    auto r = h.acquire_client(node, message, reply);
    keep = std::move(r.buffer);
    return r.error;
}

mvl_error_t unexpected_reply_status(const protocol::message& reply) noexcept {
    if (const auto* result = std::get_if<protocol::result>(&reply);
        result != nullptr && result->error.failed())
        return api::translate_error(result->error, MVL_ORIGIN_REMOTE_SYSTEM);
    return MVL_E_INVALID_REPLY;
}

mvl::uuid token_uuid(const transaction_token& token) noexcept {
    mvl::uuid u;
    for (int i = 0; i < 8; ++i) {
        // Byte i lands at bit 8 * i, so leading bytes 01 02 give 0x0201. The cast comes first
        // because shifting a promoted int by up to 56 bits would be undefined.
        u.first |= static_cast<std::uint64_t>(token.timestamp_16[i]) << (8 * i);
        u.second |= static_cast<std::uint64_t>(token.timestamp_16[8 + i]) << (8 * i);
    }
    u.id = token.timestamp_32;
    u.counter = static_cast<std::uint32_t>(token.counter);
    return u;
}

}  // namespace mvl::client
