/*
 * Builds one carrier request per ring node for an affix listing and later folds the nodes' replies
 * into a map from entry to tags. Calls of add_tag_links_requests() append to the same request
 * state, so several entries form one batch, and a walk that fails leaves the requests it has
 * already appended. decode_replies() likewise keeps what earlier replies contributed when a later
 * reply ends the node with an error.
 */
#include "client/requests/tag_links.h"

#include <fmt/format.h>

#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/network/ring_state.h"
#include "client/wire/alias_list.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
#include "runtime/names/tag_entry_name_rules.h"
#include "runtime/platform/endpoint_text.h"

namespace mvl::query {

namespace {

constexpr std::uint16_t tag_links_options = 56;
constexpr std::uint8_t tag_links_marker = 1;
constexpr std::uint32_t local_origin = 0xE0000000u;

}  // namespace

mvl_error_t add_tag_links_requests(client::request_state& state, const client::affix_listing& request) {
    client::built_payload built = client::build_affix_listing_request(request);
    if (built.error) return api::translate_error(built.error, local_origin);
    // The requests only view the payload bytes, so the state keeps the buffer alive for them.
    state.kept_buffers.push_back(built.buffer);
    const auto& arcs = state.token.ring.arcs;
    if (arcs.empty()) {
        log::log(log::level::error, "could not determine any node in cluster, ring size: {}", 0);
        return MVL_E_UNSTABLE_CLUSTER;
    }
    chord::node_info current = arcs.front().node;
    const chord::entry_id stop = current.id;
    // Client ids continue after the requests already in the state. One name, left empty here, is
    // pushed per request, so on four nodes the second entry starts at id 4.
    std::uint64_t number = state.request_names.size();
    const mvl::uuid stamp = client::token_uuid(state.token);
    // Looking up a node's id plus one finds the node after it: from node 10 the search is for 11,
    // which the arc of node 20 covers.
    chord::entry_id one{};
    one[0] = 1;
    for (;;) {
        state.request_names.emplace_back();
        chord::chord_carrier_request r;
        r.id = current.id;
        r.client_id = number++;
        r.uuid = stamp;
        r.options = tag_links_options;
        r.flag = tag_links_marker;
        r.payload_kind = built.payload_kind;
        r.payload = built.bytes;
        state.carrier_requests.push_back(r);
        chord::entry_id next = current.id;
        chord::add_ids(next, one);
        const auto follower = chord::ring_state::find_node(arcs, next);
        if (follower == arcs.end()) {
            log::log(
                log::level::error, "could not determine the follower in cluster after the node {}",
                fmt::format("{} - {}", client::id_text(current.id), sys::endpoint_text(current.address)));
            return MVL_E_UNSTABLE_CLUSTER;
        }
        // Back at the first node the circle is complete. A single node follows itself, so it gets
        // exactly one request.
        if (follower->node.id == stop) return MVL_SUCCESS;
        current = follower->node;
    }
}

boost::system::error_code get_tag_links_batch_policy::decode_replies(
    const client::node_group& group, std::span<const chord::chord_carrier_reply> replies) {
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const chord::chord_carrier_reply& reply = replies[i];
        client::add_reply_messages(sink, client::requested_name(group, i), reply);
        if (reply.result.error.failed()) return reply.result.error;
        client::add_reply_messages(sink, client::requested_name(group, i), reply);
        const auto content = reply.result.content_bytes();
        if (content.empty()) return network::make_error(network::network_error::corrupted_data);
        serialization::input_stream in(content.data(), content.size());
        std::vector<client::alias_record> records;
        if (auto ec = client::read_alias_records(in, records)) {
            // Only a not-found status read out of the content is skipped. The same status as the
            // reply's own error has already ended the node above.
            if (api::translate_error(ec, local_origin) == MVL_E_ALIAS_NOT_FOUND) continue;
            return ec;
        }
        for (const client::alias_record& record : records) {
            std::string_view name(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
            // A terminating NUL would hide the ".tag" ending from the name rules.
            if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
            std::string entry;
            std::string tag;
            if (!kernel::entry_of_tag_entry_name(name, entry) || !kernel::tag_of_tag_entry_name(name, tag))
                continue;
            // Parsing stays outside the lock. Repeats are kept: a tag listed by two nodes appears
            // twice.
            const std::lock_guard lock(mutex);
            tags_by_entry[entry].push_back(std::move(tag));
        }
    }
    return {};
}

}  // namespace mvl::query
