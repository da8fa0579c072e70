// Batch assembly of a batch push: shard messages are encoded as they come, collected while their
// estimated size stays within the push's limit, and sent when full; the replies tell which
// messages to send again.
//
// - Messages are encoded one after another into a send block (send_block.h), written over by the
//   next batch once the last one's sends let go of it; on helper threads for a large push, each
//   into room of its bound, the payload cut to what was written before the batch goes.
// - Each message becomes a carrier request to its bucket entry: client id = the batch's message
//   count when it was appended, the token's transaction data, options 48 with a transaction and 16
//   without. Retries resend the encoded buffers; messages are encoded once.
// - A first shard alone above the limit fails with 0xE2000046 and an error line; a later one is
//   sent alone after the batch before it has been flushed.
// - An attempt groups the messages by owning node (the token's ring) and hands the groups to the
//   sender. The resource condition (generic error 11) makes the attempt wait and go again with
//   the messages not accepted, until the budget is used up; any other attempt error ends the
//   send. When the attempt's error is the resource condition but another node failed otherwise
//   (a time-out, say), that node's unanswered messages are in doubt: they leave the batch unsent
//   and counted unknown, only the refused ones go again, and the send then fails with that
//   node's error even once every other message was accepted. Messages rejected one by one go
//   again at once the first time, then after the same growing waits, until the waits used the
//   refusal budget up (the push's budget unless given: a push gives what is left of the call's
//   retry budget, whatever its mode's resource budget); the budget is the whole push's, the
//   waits of its earlier batches spent from it; a rejection that no resend cures ends the send at
//   once. Either end answers the rejection, the rejected messages kept. A node that rejects every
//   message it was sent answered each of them: its messages are rejected one by one, not in
//   doubt, and go again the same way.
// - counts(): the messages accepted so far, and, after a failed send, those its last attempt
//   left refused (or never sent) and unknown (sent, no reply refusing them).
// - With a transaction, every bucket entry the batch sends a write to becomes a participant
//   before the send, so that the end of the transaction reaches each node a write may be staged
//   on, whatever its reply.
// One push, one thread; the sender may complete nodes on another thread (see batch_retry.h).
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "client/api.h"
#include "client/batch/batch_retry.h"
#include "client/batch/encode_jobs.h"
#include "client/batch/send_block.h"
#include "client/batch/shard_messages.h"
#include "client/batch/shard_push_message.h"
#include "client/batch/write_counts.h"
#include "client/network/node_groups.h"
#include "client/network/transaction_token.h"
#include "runtime/memory/buffer.h"

namespace mvl::client {

struct batch_message {
    api::entry_key bucket;
    shared_buffer buffer;
    chord::chord_carrier_request request;
};

// How one attempt reaches the nodes.
class shard_batch_sender {
public:
    virtual ~shard_batch_sender() = default;
    // Sends every group of the state (one node's carrier requests) and passes each node's replies,
    // in request order, to policy.decode_replies; answers the first failing node's error in
    // sending order.
    virtual boost::system::error_code send_groups(request_state& state, batch_retry_policy& policy) = 0;
};

inline constexpr std::uint16_t transactional_request_options = 48;
inline constexpr std::uint16_t plain_request_options = 16;

class push_batch {
public:
    // `ring`: the view the replies' node informations are recorded in, or none.
    push_batch(const transaction_token& token, std::uint64_t limit, std::int64_t budget_ms,
               participant_sink* transaction, shard_batch_sender& sender, push_clock& clock,
               chord::ring_state* ring = nullptr,
               std::optional<std::int64_t> refusal_budget_ms = std::nullopt);

    // The bytes the whole push is expected to encode, so that its messages go into one block.
    void expect_bytes(std::uint64_t bytes) noexcept { block_.expect(bytes); }
    // Messages appended from now on are written by `helpers` threads (encode_jobs.h) while the
    // next ones are built; a send waits for them first. Before the first append only.
    void encode_on_helpers(std::size_t helpers);
    mvl_error_t add_shard(shard_push_message message);
    mvl_error_t append(shard_push_message message, const shard_size& measured);
    mvl_error_t send_batch();

    std::uint64_t limit() const noexcept { return limit_; }
    std::uint64_t size() const noexcept { return size_; }
    const std::vector<batch_message>& messages() const noexcept { return messages_; }
    const write_counts& counts() const noexcept { return counts_; }

private:
    const transaction_token& token_;
    std::uint64_t limit_;
    std::int64_t budget_ms_;
    participant_sink* transaction_;
    shard_batch_sender& sender_;
    push_clock& clock_;
    chord::ring_state* ring_;
    std::int64_t refusal_budget_ms_;
    // Whether every message of the attempt was answered by a reply, refused or not.
    bool all_answered(const batch_retry_policy& policy) const noexcept;
    // Counts what the last attempt left of the messages, before a failure is returned.
    void count_failed_attempt(const batch_retry_policy* policy);
    // Takes the attempt's in-doubt messages out of the batch, counted with their error.
    void drop_in_doubt(const batch_retry_policy& policy);

    std::uint64_t size_ = 0;
    send_block block_;  // the messages' encoded bytes
    std::vector<batch_message> messages_;
    write_counts counts_;
    std::size_t in_doubt_ = 0;
    boost::system::error_code doubt_;
    // What the push's batches sent so far waited, for the refusal budget of the next.
    std::int64_t waited_ms_ = 0;
    // Messages whose payload is still being written: (index in messages_, job number).
    std::vector<std::pair<std::size_t, std::size_t>> unwritten_;
    // Waits for the messages still being written and cuts their payloads to the bytes written.
    void settle_writes();
    // Last: joined before the block and the messages it writes into go.
    std::unique_ptr<encode_jobs> jobs_ = std::make_unique<encode_jobs>();
};

// Pushes expected to encode fewer bytes have no helpers (push_encode_helpers() in batch_push.h).
inline constexpr std::uint64_t helper_encode_bytes = std::uint64_t{16} << 20;
// Nor have pushes of longer rows on average: the helpers take the writing of the cells, and rows of
// many bytes a cell are paced by copying them and by the walk, which the push's thread keeps.
inline constexpr std::uint64_t helper_row_bytes = 64;
// Up to three helpers, leaving a core to the push's own thread.
std::size_t encode_helper_count() noexcept;

// 3/4 of the cluster's input buffer size, rounded down, in 64 bits.
constexpr std::uint64_t batch_size_limit(std::uint64_t input_buffer_size) noexcept {
    return (input_buffer_size + 2 * input_buffer_size) >> 2;
}

}  // namespace mvl::client
