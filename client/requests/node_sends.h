// Sending an operation's node groups and handing each node's replies to the operation's check.
//
// - Every group of the request state goes to its node as one message of carrier requests
//   (alternative 9), in a shuffled node order when there are several; the node's answer is
//   accepted only as a vector of carrier replies of the group's length, which `check` then reads
//   (check(group, replies) -> error). A single carrier reply gives its result's error, a result
//   message its error (chord error 4 when it reports success), anything else chord error 4.
// - `failed(group, error)` hears of every node whose exchange failed (not of a failed check).
// - The result is the first failure in the order the nodes were sent to, or success; a failing
//   node does not stop the others.
// - The nodes are asked one after the other on the calling thread, through the handle's sync
//   pool; a connection failure drops that node from the handle's ring view.
#pragma once

#include <boost/system/error_code.hpp>
#include <span>
#include <vector>

#include "client/api/handle.h"
#include "client/network/node_groups.h"

namespace mvl::client {

using boost::system::error_code;

// One node's exchange of its group: the node's error, or its replies (viewing `keep`).
struct group_exchange {
    error_code error;
    shared_buffer keep;
    std::vector<chord::chord_carrier_reply> replies;
};
group_exchange exchange_group(api::handle& h, const chord::node_info& node, const node_group& group);

// The groups' nodes in the order they are asked: by id for one, shuffled with the handle's state
// for several.
std::vector<std::pair<chord::node_info, const node_group*>> send_order(api::handle& h,
                                                                       const request_state& state);

template <class Check, class Failed>
error_code send_node_groups(api::handle& h, const request_state& state, Check&& check, Failed&& failed) {
    error_code first;
    for (const auto& [node, group] : send_order(h, state)) {
        group_exchange x = exchange_group(h, node, *group);
        error_code ec = x.error;
        if (ec)
            failed(*group, ec);
        else
            ec = check(*group, std::span<const chord::chord_carrier_reply>(x.replies));
        if (ec && !first) first = ec;
    }
    return first;
}

template <class Check>
error_code send_node_groups(api::handle& h, const request_state& state, Check&& check) {
    return send_node_groups(h, state, std::forward<Check>(check),
                            [](const node_group&, const error_code&) {});
}

// One carrier request (alternative 8) to one node; the reply views `keep`. The exchange's error is
// returned as it came.
error_code exchange_single(api::handle& h, const chord::node_info& node,
                           const chord::chord_carrier_request& request, protocol::message& reply,
                           shared_buffer& keep);

// The status of an answer that is not the expected one: a result message's failure under the
// remote origin, anything else (a successful result included) 0xA3000031.
mvl_error_t unexpected_reply_status(const protocol::message& reply) noexcept;

// The uuid a request state's token stands for (all zero for a token without timestamp).
mvl::uuid token_uuid(const transaction_token& token) noexcept;

}  // namespace mvl::client
