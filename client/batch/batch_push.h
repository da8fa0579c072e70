// The batch push run behind mvl_exp_batch_push: plan every table, build one shard message per
// shard record, send them in size-limited batches to the nodes owning their buckets, and end the
// transaction of the transactional modes.
//
// - Modes: 0 transactional and 1 truncate run under a transaction built from the token (flags 48
//   on every request); 2 fast and 3 async have none (flags 16). The retry budget is the handle's
//   retry budget, in async mode its time-out value.
// - The batch limit is 3/4 of the cluster's input buffer size as read at connect; 0 (not read)
//   makes every shard too large (0xE2000046).
// - Symbol columns take one code per row from their column's code list; a list missing or too
//   short fails the push with 0xE3000002 before anything is sent.
// - The first failing step ends the run; what was sent stays sent. With a transaction that has
//   participants the end sequence of transaction_end.h runs on the work's status; a transaction
//   still open when the run ends is rolled back. Without one (fast, async), a failure after a
//   message was accepted, or sent and not refused, is 0xB200002C with the counts in a warning
//   (write_counts.h): any other failure stored nothing.
// Any thread; several pushes may share a handle, each with its own state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/batch/push_batch.h"
#include "client/batch/push_plan.h"
#include "client/batch/shard_push_message.h"
#include "client/network/transaction_token.h"
#include "client/requests/transaction.h"

namespace mvl::client {

// The tables of one push as the run reads them.
struct push_tables {
    const mvl_exp_batch_push_table* tables = nullptr;
    std::size_t count = 0;
    const mvl_exp_batch_push_table_schema* schemas = nullptr;  // one per table
    const symbol_code_lists* codes = nullptr;
    const std::vector<std::int64_t>* where_duplicate = nullptr;  // one list per table, or fewer
    std::size_t where_duplicate_count = 0;
    // One per table, or none: the bytes from a row's timestamp and fixed-width values to the
    // next row's when the table views the caller's row records (a point array) instead of
    // columns; 0 for dense columns. Such a table has no byte-range columns.
    const std::size_t* row_strides = nullptr;
    // The helper threads that write the messages (encode_jobs.h) whatever the push: set where
    // a benchmark compares them; unset, push_encode_helpers() decides.
    std::optional<std::size_t> encode_helpers{};
};

// About the bytes the push's messages take: each row's offset and fixed-width values, and each
// byte range's length prefix and the bytes it holds (a large column's from a sample of its cells).
std::uint64_t expected_push_bytes(const push_tables& push) noexcept;

// The helpers a push's messages are written on: those set in `push`, else, for a push expected
// (`expected_bytes`, expected_push_bytes()) to encode helper_encode_bytes or more to `nodes` nodes, in
// rows of at most helper_row_bytes on average, one helper fewer than the nodes, up to
// encode_helper_count(): their writing then overlaps the sends to the other nodes. None for one node, a
// truncating push or longer rows, where they cost up to a fifth more CPU or more for no time gained
// (bench/README.md weighs them).
std::size_t push_encode_helpers(batch_push_mode mode, const push_tables& push, std::size_t nodes,
                                std::uint64_t expected_bytes) noexcept;

// Walks the plan of every table and hands each shard message to `add_shard`; the first status
// with severity bits, of planning, building or adding, is returned.
using add_shard_function = std::function<mvl_error_t(shard_push_message)>;
mvl_error_t prepare_push(batch_push_mode mode, const push_tables& push, symbol_code_cursors& cursors,
                         const add_shard_function& add_shard);
// The same with the plan kept by the caller, for messages written after the walk has returned.
mvl_error_t prepare_push(batch_push_mode mode, const push_tables& push, symbol_code_cursors& cursors,
                         const add_shard_function& add_shard, push_plan& plan);

// The sends and the transaction of one push.
struct push_road {
    shard_batch_sender* sender = nullptr;
    push_clock* clock = nullptr;
    transaction* transaction_ptr = nullptr;  // modes 0 and 1
    std::uint64_t limit = 0;
    std::int64_t budget_ms = 0;
    chord::ring_state* ring = nullptr;  // the handle's view, kept current by the replies
    // How long refused messages go again: what is left of the call's retry budget, whatever the
    // mode's budget; the mode's budget when not given.
    std::optional<std::int64_t> refusal_budget_ms{};
};

mvl_error_t run_batch_push(const transaction_token& token, batch_push_mode mode, const push_tables& push,
                           const push_road& road);

mvl_error_t ts_batch_push(api::handle& h, const transaction_token& token, batch_push_mode mode,
                          const push_tables& push);

// The grouped road of the handle (a ring of one node: one blocking exchange).
class handle_batch_sender final : public shard_batch_sender {
public:
    explicit handle_batch_sender(api::handle& h) noexcept : handle_(&h) {}
    boost::system::error_code send_groups(request_state& state, batch_retry_policy& policy) override;

private:
    api::handle* handle_;
};

}  // namespace mvl::client
