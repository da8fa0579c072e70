// The batch policy of the per-shard select fetches (134): every carrier reply of a node carries
// one reply entry, decoded and handed on to the caller's merge.
//
// - decode_replies(): per reply in order, a reply error ends the node with that error; an entry
//   that does not decode logs "could not deserialize entry: {}" and ends it with the serialization
//   error; an entry of the other road (a group-by entry for a plain SELECT, a select entry for a
//   GROUP BY) is kernel error 7; an empty entry is skipped. Otherwise the entry goes to `merge`, whose error
//   ends the node, and then its row count joins the row counter. Entries merged
//   before a failure stay merged.
// - The count of replies against the node's shard aliases is checked by the grouped road before
//   this policy runs (grouped_requests.h): chord error 4 on a ring of one node, network error 5 on
//   the asynchronous road, and no entry reaches `merge`.
// On the asynchronous road decode_replies runs on the event loop, one node at a time; `merge`
// guards what it shares with the caller itself. The row counter is atomic.
#pragma once

#include <atomic>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <functional>
#include <span>

#include "client/network/node_groups.h"
#include "client/wire/grouped_table_results.h"

namespace mvl::query {

struct select_batch_policy {
    using merge_function = std::function<boost::system::error_code(node_results&)>;

    bool group_by = false;
    merge_function merge;
    std::atomic<std::uint64_t> rows{0};

    boost::system::error_code decode_replies(const client::node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
};

}  // namespace mvl::query
