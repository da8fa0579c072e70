// The grouped aggregation of one table on every node (messages 127 and 130, which differ only in
// their id), merged into one result whose symbol codes become names (grouped_symbols.h).
//
// - An invalid handle 0xC200001C. One request to every node of the ring; every node answers a
//   grouped table aggregation (table_aggregation_results.h), merged into `out` under its lock.
//   A reply that does not decode (a code without accumulator kind included) is logged ("could
//   not deserialize entry: {}") and fails the call (0xA3000031). A connection failure clears the
//   ring view's arcs.
// - After every node answered, the symbols are resolved; their status is the call's.
// - After a failure `out` may hold what was merged so far; the caller discards it.
// - ts_table_aggregate_each(): the same, but each node's reply is kept as its bytes until every
//   node answered, then decoded, its symbols resolved and handed to `each` one at a time: a
//   caller that merges the replies itself never holds more than one node's decoded groups, nor a
//   merged copy of them. The first failing step (a decode, the symbols, `each`) ends the call.
// The replies are merged on the event loop (or the calling thread for a ring of one node).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/network/node_groups.h"
#include "client/network/transaction_token.h"
#include "client/requests/table_cache.h"
#include "client/wire/aggregation_requests.h"
#include "client/wire/table_aggregation_results.h"

namespace mvl::client {

struct ts_table_aggregate_batch_policy {
    std::mutex mutex;
    table_aggregation_results* out = nullptr;
    // When set, each carrier reply is kept here as received instead of merged into `out`.
    std::vector<std::vector<std::uint8_t>>* received = nullptr;
    boost::system::error_code decode_replies(const node_group&,
                                             std::span<const chord::chord_carrier_reply> replies);
};

// The reply step: each carrier reply decoded outside the lock, then merged into the policy's
// output under it; a reply carrying an error, or one that does not decode, ends the step.
boost::system::error_code table_aggregate_reply(ts_table_aggregate_batch_policy& policy,
                                                std::span<const chord::chord_carrier_reply> replies);

// `table` is the table's key (its alias without a terminating zero).
mvl_error_t ts_table_aggregate(api::handle& h, const transaction_token& token, table_cache& tables,
                               const api::entry_key& table, const std::int64_t* shard_size_ms,
                               const table_aggregation_request& request, table_aggregation_results& out,
                               std::uint16_t message_id = table_aggregate_request_id);

using node_results_consumer = std::function<mvl_error_t(table_aggregation_results&)>;
mvl_error_t ts_table_aggregate_each(api::handle& h, const transaction_token& token, table_cache& tables,
                                    const api::entry_key& table, const std::int64_t* shard_size_ms,
                                    const table_aggregation_request& request,
                                    const node_results_consumer& each,
                                    std::uint16_t message_id = table_aggregate_request_id);

}  // namespace mvl::client
