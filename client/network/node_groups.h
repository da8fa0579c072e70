// Grouping of an operation's carrier requests by the node that owns their target ids.
//
// - request_state: one per operation, owned by one thread while it is filled; the senders read it
//   afterwards. Its token's ring snapshot answers every owner lookup, so grouping takes no lock.
//   The kept buffers hold the payload bytes the carrier requests view; destruction frees them
//   first, then the groups, the requests, the names and the token.
// - node groups: a vector sorted by node id, at most one group per node; within a group the names
//   and requests keep insertion order and always have the same length.
// - Growth past the container's maximum throws std::length_error.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/network/message_sink.h"
#include "client/network/transaction_token.h"
#include "client/wire/carrier.h"
#include "runtime/memory/buffer.h"

namespace mvl::client {

struct node_group {
    chord::entry_id node_id{};
    std::vector<std::string> entry_names;
    std::vector<chord::chord_carrier_request> carrier_requests;
};

namespace node_groups {
// The node's group and whether it was inserted (empty) just now.
std::pair<std::vector<node_group>::iterator, bool> find_or_insert(std::vector<node_group>& groups,
                                                                  const chord::entry_id& node_id);
// Room for n more groups than there are now, reallocating to exactly that many.
void reserve(std::vector<node_group>& groups, std::size_t n);
}  // namespace node_groups

struct request_state {
    request_state(transaction_token token_copy, std::vector<std::shared_ptr<mvl::buffer>> buffers)
        : token(std::move(token_copy)), kept_buffers(std::move(buffers)) {}

    transaction_token token;
    std::vector<std::string> request_names;
    std::vector<chord::chord_carrier_request> carrier_requests;
    std::vector<node_group> groups;
    std::vector<std::shared_ptr<mvl::buffer>> kept_buffers;
};

// Appends the entry to the group of the node owning the request's target id in the state's
// snapshot; a new group reserves expected_count / (arcs in the snapshot) places. An empty or
// inconsistent snapshot, or an id without owner, gives chord error 1 and adds nothing.
boost::system::error_code add_entry_to_node_group(request_state& state, std::string name,
                                                  const chord::chord_carrier_request& request,
                                                  std::size_t expected_count);

// The policy of operations whose replies carry no data: the node's result is the error of its
// first reply that carries one, else success. Every reply up to that one hands its messages to
// the sink, when there is one. (Alternative and count are the framework's checks.)
struct only_check_error_batch_policy {
    message_sink* sink = nullptr;

    boost::system::error_code decode_replies(const node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
};

// The name a group's reply at `position` answers for: the group's entry name there, or none.
inline std::string_view requested_name(const node_group& group, std::size_t position) noexcept {
    return position < group.entry_names.size() ? std::string_view(group.entry_names[position])
                                               : std::string_view();
}

}  // namespace mvl::client
