/*
 * Counts cluster-wide matches in three stages: the affixes are encoded once, the ring walk gives
 * the nodes' groups their requests from those encodings, and the batch dispatch has the policy add
 * the replies into one vector. An affix's position ties the stages together, being its payload
 * index, its client id and its slot in the counts.
 */
#include "client/requests/affix_counts.h"

#include "client/api/handle.h"
#include "client/api/translate_error.h"
#include "client/requests/alias_listing.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/listing_policies.h"
#include "client/requests/ring_walk.h"
#include "client/wire/entry_payloads.h"

namespace mvl::client {

namespace {
constexpr std::uint16_t node_request_option = 8;
}

transaction_token ring_view_token(api::handle& h) {
    transaction_token token;
    chord::ring_state::mutex_type::scoped_lock lock(h.ring().mutex(), false);
    token.ring.arcs = h.ring().arcs();
    return token;
}

affix_counts multi_node_request(api::handle* h, affix_mode mode, std::span<const std::string_view> affixes,
                                std::uint64_t bound, bool first, bool second) {
    affix_counts out;
    if (!api::is_valid_handle(h)) {
        out.status = MVL_E_INVALID_HANDLE;
        return out;
    }
    request_state state(ring_view_token(*h), {});
    std::vector<built_payload> payloads;
    payloads.reserve(affixes.size());
    for (std::string_view affix : affixes) {
        built_payload p = build_affix_count_request(
            {as_bytes(affix), static_cast<std::uint8_t>(mode), bound, first, second});
        if (p.error) {
            out.status = api::translate_error(p.error, MVL_ORIGIN_LOCAL_SYSTEM);
            return out;
        }
        // The buffer is taken before the move below, which may leave p without it.
        state.kept_buffers.push_back(p.buffer);
        payloads.push_back(std::move(p));
    }
    out.status = group_ring_walk(state, [&](const chord::node_info& node, std::uint64_t, node_group& group) {
        for (std::size_t k = 0; k < payloads.size(); ++k) {
            group.entry_names.emplace_back();
            // The payload is passed as an lvalue, so the same encoding serves the next node too.
            // Three affixes on two nodes make six requests, with client ids 0, 1 and 2 on either
            // node.
            group.carrier_requests.push_back(
                prepare_carrier_request(payloads[k], node.id, k, nullptr, node_request_option).request);
        }
    });
    if (out.status != MVL_SUCCESS) return out;
    std::vector<std::uint64_t> counts(affixes.size(), 0);
    affix_count_batch_policy policy{&counts, {}};
    out.status = note_connection_error(
        *h, api::translate_error(dispatch_batch(*h, state, policy), MVL_ORIGIN_LOCAL_SYSTEM));
    // Counts are handed over on success alone, so a partly added total stays local.
    if (out.status == MVL_SUCCESS) out.counts = std::move(counts);
    return out;
}

}  // namespace mvl::client
