// Aggregations of one column across the cluster: over time ranges on every node
// (ts_aggregate), and over the rows a condition selected, per shard bucket on its owner
// (ts_apply_bitmap_and_aggregate). Each node answers partial states; they are merged position by
// position under the accumulator kind of each aggregation's code.
//
// ts_aggregate():
// - an invalid handle 0xC200001C; a requested column type above 5 0xE3000002; the column lookup's
//   failure (0xB1000039 for an unknown column); a stored type other than the requested one
//   0xB1000022 unless one is blob and the other string; a code the stored type does not take
//   0xF3000011. All before anything is sent.
// - One request (113, 114, 121 or 123 by the requested type) to every node of the ring a round; a node
//   answers a count and that many tagged states. A reply that does not decode is logged ("could
//   not deserialize reply: {}") and fails the call (0xA3000031); a count other than the number
//   of aggregations is logged ("wrong result size: {} instead of {}") and fails it with chord
//   error 4 (0xA3000031).
// ts_apply_bitmap_and_aggregate():
// - an invalid handle 0xC200001C; no aggregation, or a code without accumulator kind, 0xC2000018.
// - Per aggregation i, the selection record of its exact time range (none: the aggregation keeps
//   its default state) gives one request 126 per bucket, addressed to the bucket's entry
//   ("..ts.T.bkt.N") with client id i. Each reply is one state, merged into state i; a client id
//   not below the count is logged ("bitmap apply aggregate client id out of bounds {}/{}") and
//   fails the call with kernel error 8. Nothing to send is success.
// - sum_of_abs_changes and adjacent_count depend on the order of the rows: ts_aggregate() asks
//   for their ranges in pieces of whole shards, in as many rounds of one request to every node as
//   it takes for each piece's rows to lie on one node (shard_pieces.h), and merges the pieces in
//   time order; ts_apply_bitmap_and_aggregate() merges their buckets' states in bucket order once
//   every node answered. So the result is the fold over the rows in time order, whatever the
//   shard size, the number of nodes and the order the replies come in.
// Both: a failing call hands back no state; a connection failure clears the ring view's arcs.
// Replies are merged under the results' lock, on the event loop (or the calling thread for a
// ring of one node).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/network/node_groups.h"
#include "client/network/transaction_token.h"
#include "client/requests/table_cache.h"
#include "client/wire/aggregation_requests.h"
#include "client/wire/aggregation_state.h"

namespace mvl::client {

struct aggregate_results {
    std::mutex mutex;
    std::span<const range_aggregation> aggregations;
    std::vector<query::aggregation_state> states;  // one per aggregation, in request order
    // Per aggregation whose state depends on row order, its buckets' states by bucket number,
    // merged in time order once every node answered (finish_buckets()).
    std::vector<std::map<std::int64_t, query::aggregation_state>> bucket_states;
    // Per aggregation, how many of the merged states held rows (shard_pieces.h).
    std::vector<std::uint32_t> holders;

    explicit aggregate_results(std::span<const range_aggregation> a)
        : aggregations(a), states(a.size()), bucket_states(a.size()), holders(a.size()) {}
    // Merges a node's state into state i under aggregation i's kind (the lock held by the caller).
    void merge(std::size_t i, const query::aggregation_state& received);
    // Keeps bucket `bucket`'s state of aggregation i for finish_buckets() when the aggregation
    // depends on row order, else merges it (the lock held by the caller).
    void keep_bucket(std::size_t i, std::int64_t bucket, const query::aggregation_state& received);
    void finish_buckets();
};

struct aggregate_outcome {
    mvl_error_t status = MVL_SUCCESS;
    std::vector<query::aggregation_state> states;  // when status is 0
};

// The reply steps: every carrier reply of one node, in order; a reply carrying an error ends the
// step with it.
boost::system::error_code aggregate_reply(aggregate_results& results,
                                          std::span<const chord::chord_carrier_reply> replies);
// The bitmap replies of `group`'s entries, one per entry in order, each naming its bucket.
boost::system::error_code bitmap_aggregate_reply(aggregate_results& results, const node_group& group,
                                                 std::span<const chord::chord_carrier_reply> replies);

struct ts_aggregate_batch_policy {
    aggregate_results* results = nullptr;
    boost::system::error_code decode_replies(const node_group&,
                                             std::span<const chord::chord_carrier_reply> replies) {
        return aggregate_reply(*results, replies);
    }
};

struct ts_apply_bitmap_and_aggregate_batch_policy {
    // Its replies' client ids are checked by the policy itself, with the statuses its Part gives.
    static constexpr bool checks_own_client_ids = true;
    aggregate_results* results = nullptr;
    boost::system::error_code decode_replies(const node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies) {
        return bitmap_aggregate_reply(*results, group, replies);
    }
};

// `column` may end with one NUL byte, which is not part of the name.
aggregate_outcome ts_aggregate(api::handle& h, const transaction_token& token, table_cache& tables,
                               const api::entry_key& table, std::string_view column,
                               std::uint8_t requested_type, std::span<const range_aggregation> aggregations);

struct bitmap_aggregation_column {
    std::string_view table;  // without its terminating zero
    std::int64_t shard_size_ms = 0;
    std::uint8_t type = 0;
    std::int64_t index = 0;
};

aggregate_outcome ts_apply_bitmap_and_aggregate(api::handle& h, const transaction_token& token,
                                                const bitmap_aggregation_column& column,
                                                std::span<const bucket_selection> selection,
                                                std::span<const range_aggregation> aggregations);

}  // namespace mvl::client
