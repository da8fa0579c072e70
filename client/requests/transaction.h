// mvl::client::transaction: the client side of a transaction over entries.
//
// - Each transactional request goes alone and blocking to the owner of its entry in the token's
//   ring snapshot, flagged transactional (0x20) and stamped with the token's identities; every
//   request takes the next sequence number (0, 1, ...), whether or not it succeeds.
// - Every entry a write is sent to is remembered before the send, whatever its reply (a request
//   whose payload kind has the read bit 2 is not), once each: the end sends one state step per
//   remembered entry, so a write staged behind a late, invalid or refusing reply is released.
// - States: 0 open, 1 precommitted, 2 committed after a precommit, 3 aborted, 4 committed in one
//   step, 5 failed. Requests are only sent while open; ends only act while open or precommitted.
// - finish_transaction(): after the work, mode 0 leaves the transaction alone, mode 1 commits every
//   remembered entry in one step, any other mode ends it as end_transaction() does.
// - A transaction still open or precommitted when destroyed is aborted.
// - commit_until_done() retries a commit for the entries whose node refused it for a while, an
//   abort is retried the same way; a node that gives no answer gets the step once more, then is
//   left to end the transaction itself. A node that already let a request of this transaction
//   go unanswered (the work timed out, or an earlier step) gets a step once: it is left at its
//   first miss, so a call ends within about two time-outs of a node that froze; but when such a
//   node refuses the connection (nothing reached it, and asking again costs no time-out) the step
//   goes to it again while the retry budget lasts, like a refusal, so that a node off the
//   network for a while still releases the write it may hold.
//   end() sends a precommit once.
// - left_to_nodes(): some node may hold a write of the transaction without having answered; the
//   attempt must not be run again (the end says so to the retry policy).
// The calling thread runs requests and ends; the locks keep the remembered set whole for callers
// that remember from other threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "client/api/handle.h"
#include "client/network/node_groups.h"
#include "client/network/transaction_token.h"
#include "client/requests/entry_operation.h"
#include "client/wire/carrier_payload.h"
#include "runtime/names/entry_key.h"

namespace mvl::client {

namespace transaction_ops {
inline constexpr std::uint8_t precommit = 1;
inline constexpr std::uint8_t commit = 2;
inline constexpr std::uint8_t abort = 3;
inline constexpr std::uint8_t commit_one_step = 4;
}  // namespace transaction_ops

enum class transaction_state : std::uint8_t {
    open = 0,
    precommitted = 1,
    committed = 2,
    aborted = 3,
    committed_one_step = 4,
    failed = 5,
};

// How a transactional request's carrier reply is read.
struct reply_reader {
    enum class kind { callers_decoder, metadata_with_payload, metadata_without_payload };
    kind form = kind::metadata_without_payload;
    // callers_decoder: the status of the whole reply.
    std::function<mvl_error_t(const chord::chord_carrier_reply&)> decode;
    // metadata_with_payload: the payload into the caller's result (an error is local).
    std::function<boost::system::error_code(std::span<const std::uint8_t>)> read_payload;
    // metadata_*: where the reply's entry identities go, when the caller wants them.
    mvl::uuid* metadata = nullptr;
};

class transaction {
public:
    transaction(api::handle& h, transaction_token token);
    transaction(const transaction&) = delete;
    transaction& operator=(const transaction&) = delete;
    ~transaction();

    mvl_error_t send_request(const api::entry_key& key, chord::chord_carrier_request request,
                             const reply_reader& reader);
    // Takes the next sequence number, builds the request with it (the builder also gets the
    // token's identities), keeps its payload and sends it.
    mvl_error_t transactional_request(
        const api::entry_key& key,
        const std::function<prepared_carrier_request(std::uint64_t sequence, const mvl::uuid& identities)>&
            build,
        const reply_reader& reader);

    void remember_entry(const std::string& name, const chord::chord_carrier_request& request);
    void remember_entries(const node_group& group);
    mvl_error_t end(std::uint8_t operation);
    // A commit (2, after a precommit) or one-step commit (4) that is seen through: sent to every
    // remembered entry, then again to those that refused it, with growing pauses, until all took
    // it or the handle's retry budget ended; to those that gave no answer only once more. Once
    // sent, a commit may have
    // been applied anywhere, so the work must neither be rolled back nor run again: what is left
    // at the end is 0xB200002C (some entries in doubt) and the state becomes 5. States as end().
    mvl_error_t commit_until_done(std::uint8_t operation);
    // An abort of every remembered entry whatever the state, seen through like a commit: sent
    // again to the entries whose node refused it, until all took it or the retry budget ended,
    // and to a node that gave no answer only once more (that node then ends the transaction
    // itself); what is left is logged with its entries and the step's status returned. The
    // state becomes 3 or 5. end(3) aborts this way too.
    mvl_error_t abort_touched();

    // The work ended in a time-out: a node holds or dropped its writes without an answer.
    void note_work_timed_out() noexcept { work_timed_out_.store(true); }
    bool left_to_nodes() const noexcept { return work_timed_out_.load() || left_to_nodes_.load(); }

    transaction_state state() const noexcept { return state_.load(); }
    std::uint64_t sequence() const noexcept { return sequence_.load(); }
    const transaction_token& token() const noexcept { return token_; }
    std::vector<touched_entry> touched() const;

private:
    struct step_left {
        mvl_error_t status = MVL_SUCCESS;
        std::vector<touched_entry> entries;
    };
    mvl_error_t send_step(std::uint8_t operation);
    mvl_error_t abort_until_done();
    // The step, sent again to the entries that did not take it, within the retry budget; an
    // entry whose node refused it with a failure that no resend cures is not sent again, nor one
    // whose node gave no answer twice. The state
    // becomes the operation, or 5 with what was left.
    step_left step_until_done(std::uint8_t operation);
    // Records the entries a step sent once left unanswered.
    void note_misses(const entry_operation_outcome& outcome);
    static std::string names_of(const std::vector<touched_entry>& entries);

    api::handle* handle_;
    std::atomic<std::uint64_t> sequence_{0};
    transaction_token token_;
    std::mutex kept_mutex_;
    std::vector<shared_buffer> kept_;
    mutable std::mutex touched_mutex_;
    std::set<touched_entry> touched_;
    std::atomic<transaction_state> state_{transaction_state::open};
    // Entries whose node let a step go unanswered, and of those, whose node had taken the
    // connection and said nothing (a time-out, a connection closed); calling thread only.
    std::set<touched_entry> missed_;
    std::set<touched_entry> silent_;
    std::atomic<bool> work_timed_out_{false};
    std::atomic<bool> left_to_nodes_{false};
};

// Mode 0 (no transaction), 1 (one-step) or any other value (two-phase).
mvl_error_t finish_transaction(transaction* t, int mode, mvl_error_t status);

}  // namespace mvl::client
