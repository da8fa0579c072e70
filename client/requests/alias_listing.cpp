/*
 * Lists entry aliases from the whole ring into one alias_list. The public functions differ only in
 * the request they encode, which they pass as a builder to list_aliases(). That refreshes the ring
 * view, asks a lone node directly or several through a grouped batch, and then cuts the merged
 * list to the maximum before finishing it.
 */
#include "client/requests/alias_listing.h"

#include <functional>

#include "client/api/ring_traversal.h"
#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/listing_policies.h"
#include "client/requests/ring_walk.h"

namespace mvl::client {

namespace {

using builder = std::function<built_payload()>;

constexpr std::uint16_t walk_option = 8;

// The path for a ring of one node: a single blocking exchange with client id 0, needing neither a
// timestamp nor node groups.
mvl_error_t list_on_node(api::handle& h, alias_list& out, const builder& build,
                         const chord::node_info& node) {
    prepared_carrier_request p = prepare_carrier_request(build(), node.id, 0, nullptr, 0);
    if (p.error) return api::translate_error(p.error, MVL_ORIGIN_LOCAL_SYSTEM);
    protocol::message reply;
    const auto r = h.acquire_client(node, protocol::message(p.request), reply);
    if (r.error) return api::translate_error(r.error, MVL_ORIGIN_LOCAL_SYSTEM);
    const auto* one = std::get_if<chord::chord_carrier_reply>(&reply);
    // Any other kind of message is left to check_carrier_reply() to turn into a status.
    if (one == nullptr) return check_carrier_reply(reply).status;
    if (one->client_id != 0) return MVL_E_INVALID_REPLY;
    if (one->result.error.failed()) {
        const mvl_error_t s = api::translate_error(one->result.error, MVL_ORIGIN_REMOTE_SYSTEM);
        // A node without matches isn't a failure here. list_aliases() reports the missing alias
        // itself once it sees an empty list.
        return s == MVL_E_ALIAS_NOT_FOUND ? MVL_SUCCESS : s;
    }
    // Decoded into a local vector first, so a reply that doesn't decode leaves `out` untouched.
    std::vector<alias_record> records;
    if (auto ec = read_sorted_alias_records(one->result.content_bytes(), records))
        return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    out.add_sorted(records.data(), records.size());
    return MVL_SUCCESS;
}

mvl_error_t list_on_ring(api::handle& h, alias_list& out, const builder& build,
                         const chord::node_info& first) {
    transaction_token token;
    if (const mvl_error_t s = acquire_timestamp(token, h, first.id, false, true); s != MVL_SUCCESS) return s;
    request_state state(std::move(token), {});
    built_payload payload = build();
    if (payload.error) return api::translate_error(payload.error, MVL_ORIGIN_LOCAL_SYSTEM);
    state.kept_buffers.push_back(payload.buffer);
    const mvl_error_t walked =
        group_ring_walk(state, [&](const chord::node_info& node, std::uint64_t position, node_group& group) {
            // prepare_carrier_request() is given a payload to move from, so each node gets a copy
            // and the original stays intact for the next. The client id is the node's position in
            // the walk.
            built_payload copy = payload;
            group.entry_names.emplace_back();
            group.carrier_requests.push_back(
                prepare_carrier_request(std::move(copy), node.id, position, nullptr, walk_option).request);
        });
    if (walked != MVL_SUCCESS) return walked;
    alias_list_batch_policy policy{&out, {}};
    return api::translate_error(dispatch_batch(h, state, policy), MVL_ORIGIN_LOCAL_SYSTEM);
}

mvl_error_t list_aliases(api::handle& h, alias_list& out, const builder& build, std::uint64_t maximum) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    // The list must start empty: old records would mix with the new ones and hide a search that
    // found nothing.
    if (!out.records.empty()) return MVL_E_INVALID_ARGUMENT;
    const chord::ring_snapshot view = chord::refresh_and_copy(h.ring(), false);
    if (view.status != MVL_SUCCESS) return note_connection_error(h, ring_view_status(h, view.status));
    if (view.arcs.empty()) return empty_ring_status(h);
    const chord::node_info first = view.arcs.front().node;
    const mvl_error_t s =
        view.arcs.size() == 1 ? list_on_node(h, out, build, first) : list_on_ring(h, out, build, first);
    if (s != MVL_SUCCESS) return note_connection_error(h, s);
    // The limit applies to the merged list, so 250 records with a maximum of 100 leave the first
    // 100. A maximum of 0 empties the list and gives MVL_E_ALIAS_NOT_FOUND.
    if (out.records.size() > maximum) out.records.resize(static_cast<std::size_t>(maximum));
    if (out.records.empty()) return MVL_E_ALIAS_NOT_FOUND;
    out.finish();
    return MVL_SUCCESS;
}

}  // namespace

// Hands the status back unchanged, so callers can wrap it around a return value. Successes and
// failures of other origins leave the ring view alone.
mvl_error_t note_connection_error(api::handle& h, mvl_error_t status) {
    if (MVL_FAILED(status) && MVL_ORIGIN(status) == MVL_ORIGIN_CONNECTION) h.ring().clear_arcs();
    return status;
}

mvl_error_t list_aliases_by_affix(api::handle& h, alias_list& out, const affix_listing& request,
                                  std::uint64_t maximum) {
    // Capturing by reference is fine, as the builder is used only while list_aliases() runs.
    return list_aliases(
        h, out, [&] { return build_affix_listing_request(request); }, maximum);
}

mvl_error_t list_aliases_by_affixes(api::handle& h, alias_list& out, const list_by_affixes_request& request,
                                    std::uint64_t maximum) {
    return list_aliases(
        h, out, [&] { return build_list_by_affixes_request(request); }, maximum);
}

mvl_error_t list_aliases_by_type(api::handle& h, alias_list& out, const list_by_type_request& request,
                                 std::uint64_t maximum) {
    return list_aliases(
        h, out, [&] { return build_list_by_type_request(request); }, maximum);
}

mvl_error_t list_all_by_affix(api::handle& h, alias_list& out, std::string_view affix, std::uint8_t kind,
                              bool flag) {
    // Serves as both the request's upper value and the maximum. No list can grow past it, so the
    // cut in list_aliases() never applies here.
    constexpr std::uint64_t unlimited = 0x7FFFFFFFFFFFFFFF;
    affix_listing request;
    request.affix = as_bytes(affix);
    request.kind = kind;
    request.first = 0;
    request.second = unlimited;
    request.flag = flag;
    return list_aliases_by_affix(h, out, request, unlimited);
}

}  // namespace mvl::client
