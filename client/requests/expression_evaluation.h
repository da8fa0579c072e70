// Condition evaluation on every node: the nodes answer, per time range, the row bitmaps of their
// shards that satisfy a WHERE condition; the selected rows are then read with ts_get_selected().
//
// - Each node answers each request with a ranged bitmap list (batch_reply_bodies.h): per time
//   range, (shard name, bitmap) pairs. Pairs whose bitmap has no word are dropped; a time range
//   left without pairs adds nothing. The rest is kept per time range, in time-range order
//   (begin, then end), each node's pairs appended in the order they arrive, and the number of
//   kept bitmap words is added to the policy's counter.
// - A reply that does not decode is logged at error level ("could not deserialize entry: {}")
//   and fails the call with its serialization error (0xA3000031 once translated), never
//   skipped.
// - send_ts_evaluate_expression(): no time range is success with nothing sent; otherwise the
//   fan-out of message 124 (expression_request.h) to every node and the batch road; the status
//   is the family's (a connection failure clears the ring view's arcs). On success the result
//   holds the selection in time-range order and the word count; on failure it is not touched.
// Node replies are decoded on the event loop (the calling thread for a ring of one node) into
// local containers, then folded into the policy under its lock.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/network/node_groups.h"
#include "client/network/transaction_token.h"
#include "client/requests/expression_request.h"
#include "client/requests/range_reads.h"
#include "client/wire/batch_reply_bodies.h"

namespace mvl::client {

struct time_range_less {
    bool operator()(const time_range& a, const time_range& b) const noexcept {
        if (a.begin != b.begin) return a.begin < b.begin;
        return a.end < b.end;
    }
};

struct ts_evaluate_expression_batch_policy {
    std::mutex mutex;
    std::map<time_range, std::vector<named_bitmap>, time_range_less> bitmaps;
    std::uint32_t* word_count = nullptr;  // optional

    boost::system::error_code decode_replies(const node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
};

boost::system::error_code evaluate_expression_reply(ts_evaluate_expression_batch_policy& policy,
                                                    std::span<const chord::chord_carrier_reply> replies);

// The kept bitmaps as the selection a selected-rows read takes, moved out of the policy.
std::vector<ranged_selection> take_selection(ts_evaluate_expression_batch_policy& policy);

struct evaluation_result {
    std::vector<ranged_selection> selection;
    std::uint32_t bitmap_words = 0;
};

// The table's name (without its zero) and shard size; the evaluated column's type and index.
mvl_error_t send_ts_evaluate_expression(api::handle& h, const transaction_token& token,
                                        const range_table& table, const expression_column& column,
                                        std::span<const mvl::time::interval> ranges,
                                        const query::v0::conditional_expression& condition,
                                        const evaluation_options& options, const names_by_code& names,
                                        std::int64_t final_value, std::string text,
                                        evaluation_result& result);

}  // namespace mvl::client
