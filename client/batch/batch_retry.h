// The retry side of a batch push: which messages of an attempt go again, and how long an
// attempt that found a node short of resources waits before the next one.
//
// - batch_retry_policy: per node, every reply, failed or not, first has its node information
//   recorded in the ring view (ring_state::update_from_reply); every reply that carries an error
//   puts its client id (low 32 bits) into the failed set. A node whose replies all failed answers the error
//   of its last reply; the attempt keeps its last refusal, and its last one no resend cures
//   (cured_by_sending_again). Messages that no reply answered at all (their node's whole exchange failed)
//   count as failed too, so no message leaves the batch without having been accepted. The grouped
//   road also names each node whose whole exchange failed, with its own error (node_failed): a
//   node short of resources refused its messages, which go again; one that failed any other way
//   (a time-out, a connection lost, an answer not trusted) may have stored those it was sent, so
//   they are in doubt and never go again, whatever error the attempt as a whole answers. The transaction's
//   participants are not the policy's business: the batch names every entry it sends a write to,
//   whatever comes back (push_batch.h).
// - wait_state: the wait starts at the minimum (1000 + jitter ms), doubles after each resource
//   failure up to the maximum (30000 + jitter ms), shrinks by a fifth after each attempt without
//   error down to the minimum; the waits of one batch never add up to more than the budget.
// - push_clock: the sleeps and the jitter, injected so tests need not wait.
// The policy is written by the node completions (one at a time, on the event-loop thread) and
// read by the sending thread after the attempt.
#pragma once

#include <tsl/robin_set.h>

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <span>

#include "client/network/node_groups.h"
#include "client/network/ring_state.h"
#include "client/wire/carrier.h"

namespace mvl::client {

// What the batch writer hands the bucket entries it writes to.
class participant_sink {
public:
    virtual ~participant_sink() = default;
    // The bucket entry's name and the request that wrote it.
    virtual void add_participant(const std::string& name, const chord::chord_carrier_request& request) = 0;
};

class batch_retry_policy {
public:
    batch_retry_policy() noexcept = default;
    // The view every reply's node information is recorded in (the handle's), or none.
    explicit batch_retry_policy(chord::ring_state* ring) noexcept : ring_(ring) {}
    void begin_attempt() noexcept {
        failed_.clear();
        answered_.clear();
        in_doubt_.clear();
        refusal_ = {};
        final_refusal_ = {};
        doubt_ = {};
    }
    // The reply step of one node: its requests (the group) and their replies, in order.
    boost::system::error_code decode_replies(const node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
    // A node whose whole exchange failed with `ec`: the group's requests no reply answered.
    void node_failed(const node_group& group, const boost::system::error_code& ec);
    // After the attempt: whether the message of this client id goes again.
    bool is_failed(std::uint64_t client_id) const noexcept;
    bool any_failed(std::span<const std::uint64_t> client_ids) const noexcept;
    // Whether a reply refused the message of this client id (it was not stored).
    bool is_refused(std::uint64_t client_id) const noexcept;
    // Whether a reply answered it, refusing it or not.
    bool is_answered(std::uint64_t client_id) const noexcept;
    // The attempt's last refusal of a message, and its last refusal that sending again does not
    // cure; empty when there was none.
    boost::system::error_code refusal() const noexcept { return refusal_; }
    boost::system::error_code final_refusal() const noexcept { return final_refusal_; }
    // Whether the message of this client id was sent to a node that failed without answering
    // it, other than for want of resources: it may be stored. doubt(): that node's error.
    bool is_in_doubt(std::uint64_t client_id) const noexcept;
    boost::system::error_code doubt() const noexcept { return doubt_; }

private:
    chord::ring_state* ring_ = nullptr;
    tsl::robin_set<std::uint32_t> failed_;
    tsl::robin_set<std::uint32_t> answered_;
    tsl::robin_set<std::uint32_t> in_doubt_;
    boost::system::error_code refusal_;
    boost::system::error_code final_refusal_;
    boost::system::error_code doubt_;
};

// A node short of resources (generic error 11): it did nothing, and may be asked again later.
bool is_resource_condition(const boost::system::error_code& ec) noexcept;

// d x k / 100 in unsigned 64-bit arithmetic.
constexpr std::int64_t scale_duration(std::int64_t d, std::uint64_t k) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(d) * k / 100);
}

class push_clock {
public:
    virtual ~push_clock() = default;
    // Returns once the whole time has passed.
    virtual void sleep_ms(std::int64_t ms) = 0;
    // 0 to 1000.
    virtual std::int64_t jitter_ms() = 0;
};

// Steady-clock sleeps and random_jitter_ms.
push_clock& system_push_clock() noexcept;

// A draw of a generator x -> x * 214013 + 2531011 seeded from the precise clock's nanoseconds
// (upper 32 bits exclusive-ored with the process id), mapped without bias to 0..1000.
std::int64_t random_jitter_ms() noexcept;

struct wait_state {
    std::int64_t budget_ms = 0;
    std::int64_t minimum_ms = 0;
    std::int64_t maximum_ms = 0;
    std::int64_t waited_ms = 0;
    std::int64_t current_ms = 0;

    static wait_state start(std::int64_t budget_ms, push_clock& clock);
    bool exhausted() const noexcept { return waited_ms >= budget_ms; }
    void after_resource_failure() noexcept;
    void after_success() noexcept;
};

// Logs the wait, sleeps min(current, budget - waited) and counts it.
void wait_for_resource(wait_state& w, push_clock& clock);

}  // namespace mvl::client
