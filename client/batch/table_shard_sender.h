// The shard sender of batch tables: every block of a table's shard store goes out as one message
// 128 to the node owning its bucket entry. Blocks are gathered into sends whose estimated size
// (block_size_estimate) stays within the limit; each send goes to all its nodes at once. No retry
// and no transaction here.
//
// - A block estimated at the limit or more goes alone, right after the blocks pending before it.
// - Each send logs at debug level "sending {} shards of table {} for an approximate size of {}";
//   the end of a table logs it once more for what is left (0 shards when nothing is).
// - Every block that may be stored is emptied, so that a later push sends no row twice: all
//   blocks of a send that succeeded; of a failed send, those accepted and those sent without a
//   reply refusing them (a time-out, a connection lost, an answer not trusted). Only the blocks a
//   node refused, or that never left (the connection refused), keep their rows. The status of the
//   last failing reply (or of the road) is returned, translated with the local origin; the
//   blocks are counted (accepted, refused, unknown) into the caller's write_counts.
// - A block accepted, or sent without a reply refusing it, may be stored: the running attempt of
//   the entry point is then marked as not repeatable (retry_policy.h), so that an INSERT is
//   never run again over rows it stored.
// - Every reply's node information is recorded in the handle's ring view.
// - The first failing table stops the push.
// Calling thread; node replies are treated on the event loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/api/handle.h"
#include "client/batch/timeseries_table.h"
#include "client/batch/write_counts.h"
#include "client/network/node_groups.h"
#include "client/wire/carrier_payload.h"

namespace mvl::client {

// Three quarters of the cluster's maximum input buffer size.
std::uint64_t batch_size_limit(const api::handle& h) noexcept;

struct table_push_record {
    std::string table_name;
    std::int64_t shard_size_ms = 0;
    shard_store* store = nullptr;
};

// After a failed dispatch: a block's payload held by more than the sender and the request state
// belongs to a send the road gave up on, which may still read the block's arrays. That send keeps
// them (they become its payload's owner) and the block goes on with copies, its columns where
// they were, so the writer and the push may change it.
void keep_blocks_of_unfinished_sends(const std::vector<block_ptr>& group,
                                     const std::vector<std::shared_ptr<gathered_payload>>& payloads);

mvl_error_t send_table_shards(api::handle& h, const std::vector<table_push_record>& records,
                              request_state& state, write_counts& counts);

mvl_error_t send_shards_of_table(api::handle& h, const table_push_record& record, request_state& state,
                                 std::uint64_t limit, write_counts& counts);

}  // namespace mvl::client
