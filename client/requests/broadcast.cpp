/*
 * Sends one user configuration request per arc of a copied ring view and folds the answers into a
 * single status. The two reload functions check the handle and pass on to broadcast_request, which
 * starts every exchange before it waits for the first. Each answer comes back through a callback
 * that wraps it as a vector of one and hands it on to be checked by node_treat_reply. The groups
 * and the policy live in broadcast_request's frame, so once an exchange has started the function
 * leaves only by waiting for it or aborting it.
 */
#include "client/requests/broadcast.h"

#include <deque>

#include "client/api/ring_traversal.h"
#include "client/api/translate_error.h"
#include "client/network/async_exchange.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/node_completion.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
#include "runtime/platform/endpoint_text.h"

namespace mvl::client {

using boost::system::error_code;

namespace {

constexpr const char* broadcast_label = "struct mvl::protocol::control::user_config";

// A node's single carrier reply goes on to the policy as a vector of one, so the node's group
// (one request) is what it is checked against; anything else is refused as it is.
void present_single_reply(protocol::message& reply) {
    if (auto* single = std::get_if<chord::chord_carrier_reply>(&reply)) {
        // The reply is moved out into its own vector first, because assigning to the variant
        // destroys the alternative that `single` points into.
        std::vector<chord::chord_carrier_reply> one{std::move(*single)};
        reply = std::move(one);
    } else {
        log::log(log::level::error, "node in error: invalid reply");
    }
}

}  // namespace

// Needs at least one request in the group and one reply, since both are read with front(). The id
// is compared before the result is looked at, so a reply meant for another request can't pass its
// result off as this one's.
error_code node_treat_reply::decode_replies(const node_group& group,
                                            std::span<const chord::chord_carrier_reply> replies) {
    const std::uint64_t expected = group.carrier_requests.front().client_id;
    const chord::chord_carrier_reply& reply = replies.front();
    if (reply.client_id != expected) {
        log::log(log::level::error, "node in error: invalid client id expected {} got {}", expected,
                 reply.client_id);
        return protocol::make_error(protocol::protocol_error::invalid_header);
    }
    error_code ec;
    // A failed result wins over stray content: a reply with both keeps the node's own error, and
    // content counts as spurious only on success.
    if (reply.result.error.failed())
        ec = reply.result.error;
    else if (reply.result.content_size() != 0)
        ec = network::make_error(network::network_error::spurious_data);
    // The translated status is for the log line alone; the caller gets the untranslated error
    // code.
    if (ec)
        log::log(log::level::error, "node in error: processing returned error code {:#x} for client id {}",
                 static_cast<std::uint32_t>(api::translate_error(ec, MVL_ORIGIN_REMOTE_SYSTEM)), expected);
    return ec;
}

mvl_error_t broadcast_request(api::handle& h, const protocol::control::user_config& config,
                              const shared_buffer& extra, std::int64_t timeout_ms) {
    if (const mvl_error_t s = h.ensure_connected(); s != MVL_SUCCESS) return s;
    const chord::ring_snapshot view = chord::refresh_and_copy(h.ring(), false);
    if (view.status != MVL_SUCCESS) return view.status;

    network::client_pool& pool = h.broker().async_pool();
    node_treat_reply policy;
    std::deque<node_group> groups;  // stable addresses for the completions
    std::vector<std::shared_ptr<node_completion>> pending;
    pending.reserve(view.arcs.size());
    // Shared exit for a node that can't be sent to. Aborting what is in `pending` comes before the
    // return because those completions still refer to `groups`, which ends with this frame.
    const auto stop = [&](const char* what, const chord::node_info& node, const error_code& ec) {
        log::log(log::level::error, what, sys::endpoint_text(node.address), ec.message());
        abort_started(pending, h.timeout_ms());
        return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    };
    // Incremented before use, so three arcs get the ids 1, 2 and 3, and each id is also stored in
    // its completion.
    std::uint64_t client_id = 0;
    for (const chord::arc& a : view.arcs) {
        const chord::node_info& node = a.node;
        prepared_carrier_request p =
            prepare_carrier_request(serialize_user_config_request(config), node.id, ++client_id, nullptr, 0);
        if (p.error) return stop("could not create request for{}: {}", node, p.error);
        auto [c, ec] = pool.get(node.address, broadcast_label);
        if (ec) return stop("could not get client for {}: {}", node, ec);
        node_group& group = groups.emplace_back();
        group.node_id = node.id;
        // One empty name is added beside the one request, so the group holds as many names as
        // requests.
        group.entry_names.emplace_back();
        group.carrier_requests.push_back(p.request);
        auto completion = node_request_batch_completion<node_treat_reply>::create(c, policy, group);
        completion->client_id = client_id;
        // The lambda's copy of the pointer keeps the completion alive until the callback has run.
        // On a failed exchange the reply is left untouched and only the error is passed on.
        auto function = make_completion([completion](operation_result r) {
            if (!r.error) present_single_reply(*completion->reply);
            return node_reply_handler(*completion, std::move(r));
        });
        // `p` ends with this iteration while the exchange goes on, so the query itself shares
        // ownership of the payload and of the optional extra buffer.
        std::vector<std::shared_ptr<void>> keep_alive;
        keep_alive.reserve(2);
        keep_alive.push_back(p.payload_buffer);
        if (extra) keep_alive.push_back(extra);
        auto query =
            make_query(protocol::message(p.request), keep_alive, std::move(function), completion->reply);
        network::async_request(pool, c, std::move(query), completion->carrier);
        // Moved only now, because the calls above still read the completion's reply and carrier.
        pending.push_back(std::move(completion));
    }
    return api::translate_error(wait_node_replies(pending, timeout_ms), MVL_ORIGIN_LOCAL_SYSTEM);
}

// Differs from the text variant only in the configuration sent: 1 with no text here, 2 with the
// caller's text there.
mvl_error_t reload_user_config(api::handle& h) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    return broadcast_request(h, {1, {}}, nullptr, static_cast<std::int64_t>(h.timeout_ms()));
}

mvl_error_t reload_user_config_from_text(api::handle& h, const std::string& text) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    return broadcast_request(h, {2, text}, nullptr, static_cast<std::int64_t>(h.timeout_ms()));
}

}  // namespace mvl::client
