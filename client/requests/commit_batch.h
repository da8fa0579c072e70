// The grouped transactional send of a statement's requests, whose replies make their nodes'
// entries participants of the transaction.
//
// - commit_batch_policy: per node, every entry of the group is remembered by the transaction
//   first (a reply carrying an error still leaves them remembered: the node may have staged the
//   work), then each reply's messages go to the sink under the requested entry's name, and the
//   first error a reply carries is the node's result.
// - commit_batch(): the state's ungrouped requests into their nodes' groups (a fan-out's are
//   grouped already), then the dispatch with the commit policy; the status with the local origin.
//   A node answering fewer replies than it was sent requests fails the batch (0xA3000031).
// Calling thread; the policy's decoder runs on the event loop (the calling thread for a ring of
// one node).
#pragma once

#include <span>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/network/message_sink.h"
#include "client/network/node_groups.h"
#include "client/requests/transaction.h"

namespace mvl::client {

struct commit_batch_policy {
    message_sink* sink = nullptr;
    transaction* t = nullptr;

    boost::system::error_code decode_replies(const node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
};

mvl_error_t commit_batch(api::handle& h, request_state& state, transaction& t);

}  // namespace mvl::client
