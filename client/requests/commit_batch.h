// The grouped transactional send of a statement's requests, whose replies make their nodes'
// entries participants of the transaction.
//
// - commit_batch_policy: per node, each reply's messages go to the sink under the requested
//   entry's name, and the first error a reply carries is the node's result.
// - run_transactional_batch(): the state's ungrouped requests into their nodes' groups (a
//   fan-out's are grouped already), every write of every group remembered by the transaction,
//   then the dispatch with the policy; the status with the local origin. The entries are
//   remembered before the send: a node whose reply comes late, does not decode, names other
//   requests or carries an error may have staged the work all the same, and only an end sent to
//   it releases what it locks.
// - commit_batch(): run_transactional_batch with the commit policy. A node answering fewer
//   replies than it was sent requests fails the batch (0xA3000031).
// Calling thread; the policy's decoder runs on the event loop (the calling thread for a ring of
// one node).
#pragma once

#include <span>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/network/message_sink.h"
#include "client/network/node_groups.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/transaction.h"

namespace mvl::client {

struct commit_batch_policy {
    message_sink* sink = nullptr;

    boost::system::error_code decode_replies(const node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
};

template <class Policy>
mvl_error_t run_transactional_batch(api::handle& h, request_state& state, transaction& t, Policy& policy) {
    constexpr std::uint32_t local_origin = 0xE0000000u;
    if (boost::system::error_code ec = group_entries_by_node(state))
        return api::translate_error(ec, local_origin);
    for (const node_group& group : state.groups) t.remember_entries(group);
    return api::translate_error(dispatch_batch(h, state, policy), local_origin);
}

mvl_error_t commit_batch(api::handle& h, request_state& state, transaction& t);

}  // namespace mvl::client
