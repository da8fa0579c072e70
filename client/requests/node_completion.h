// The per-node side of a grouped request: the completion that carries one node's outcome from the
// event loop to the waiting thread, its reply handler, and the waits with their aborts.
//
// - node_completion: client id (0 for batches), the lock, the client, the reply holder the
//   exchange decodes into, and the promise the reply handler fulfils exactly once. The template
//   node_request_batch_completion<Policy> adds the policy and the node's group (both the
//   caller's, valid while the caller waits).
// - node_reply_handler(): the acceptance rules of a node's answer (carrier replies of the right
//   count, naming the group's own requests one for one, go to the policy; a wrong count, a
//   client id of a request the node was not sent or one named twice is network error 5; a single
//   carrier reply gives its failure, and a single success for a batch is an invalid reply;
//   anything else goes through check_carrier_reply). Once the policy has decoded the replies, the
//   reply holder is emptied and the frame let go (received_frame.h) before the promise is
//   fulfilled: a policy that wants the frame past the decode keeps its own reference.
// - An abort posts client::abort() of the client carrying the exchange (the replay's, after a
//   replay) to the loop, which owns the socket while an exchange runs: the socket closes in any
//   phase, connect included, and nothing more is written. The caller then waits a bounded time.
//   The waits of a batch share one deadline from the start of the call, so k silent nodes hold
//   it about one time-out, not k. A caller that
//   gives up marks the completion abandoned under its lock: the reply handler, which holds the lock shared
//   while it reads the caller's policy and group, then touches neither, so the caller may return and free
//   them.
// The handler runs on the loop; the waits on the calling thread.
#pragma once

#include <tbb/scalable_allocator.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <shared_mutex>
#include <span>
#include <vector>

#include "client/network/async_query.h"
#include "client/network/client.h"
#include "client/network/node_groups.h"

namespace mvl::client {

// True for a policy that declares `static constexpr bool checks_own_client_ids = true`.
template <class Policy>
inline constexpr bool policy_checks_client_ids = requires {
    requires Policy::checks_own_client_ids;
};

// A policy whose decode_replies also takes the received frame may keep it, and with it views into
// the replies' contents, past the decode instead of copying what it wants out of them.
template <class Policy>
boost::system::error_code decode_node_replies(Policy& policy, const node_group& group,
                                              std::span<const chord::chord_carrier_reply> replies,
                                              const std::shared_ptr<mvl::buffer>& frame) {
    if constexpr (requires { policy.decode_replies(group, replies, frame); })
        return policy.decode_replies(group, replies, frame);
    else
        return policy.decode_replies(group, replies);
}

class node_completion {
public:
    explicit node_completion(network::client_ptr c);
    node_completion(const node_completion&) = delete;
    node_completion& operator=(const node_completion&) = delete;
    virtual ~node_completion() = default;

    std::uint64_t client_id = 0;
    std::shared_mutex mutex;
    network::client_ptr client;
    // The client carrying the exchange now (the replay's, after a replay); only the loop uses it.
    std::shared_ptr<network::client_ptr> carrier;
    std::shared_ptr<protocol::message> reply;
    std::promise<error_detail> promise;

    // The node's group, whose entry count is the number of replies expected.
    virtual const node_group& group() const noexcept = 0;
    // Whether the road checks that the replies answer the group's requests one for one; a policy
    // that checks its replies' client ids itself is left to do so.
    virtual bool road_checks_client_ids() const noexcept = 0;
    // `frame` holds the bytes the replies view.
    virtual boost::system::error_code decode(std::span<const chord::chord_carrier_reply> replies,
                                             const std::shared_ptr<mvl::buffer>& frame) = 0;

private:
    friend boost::system::error_code node_reply_handler(node_completion&, operation_result);
    friend error_detail abandon(node_completion&, std::future<error_detail>&);
    friend void abort_node(const std::shared_ptr<node_completion>&);
    bool abandoned_ = false;  // under the lock
    bool finished_ = false;   // only on the loop: the handler ran, the client may be reused
};

template <class Policy>
class node_request_batch_completion final : public node_completion {
public:
    node_request_batch_completion(network::client_ptr c, Policy& policy, const node_group& group)
        : node_completion(std::move(c)), policy_(&policy), group_(&group) {}

    static std::shared_ptr<node_request_batch_completion> create(network::client_ptr c, Policy& policy,
                                                                 const node_group& group) {
        return std::allocate_shared<node_request_batch_completion>(
            tbb::scalable_allocator<node_request_batch_completion>(), std::move(c), policy, group);
    }

    const node_group& group() const noexcept override { return *group_; }
    bool road_checks_client_ids() const noexcept override { return !policy_checks_client_ids<Policy>; }
    boost::system::error_code decode(std::span<const chord::chord_carrier_reply> replies,
                                     const std::shared_ptr<mvl::buffer>& frame) override {
        return decode_node_replies(*policy_, *group_, replies, frame);
    }

private:
    Policy* policy_;
    const node_group* group_;
};

// Whether the replies answer the group's own requests one for one: each request's client id is
// named by exactly one reply. A reply naming another node's request (or none sent), or one
// request twice, makes the node's whole answer untrusted (network error 5, 0xA3000031) and its
// writes in doubt, rather than leaving a request that was acted on looking unanswered.
bool replies_name_own_requests(const node_group& group, std::span<const chord::chord_carrier_reply> replies);

// Fulfils the promise with the error and its status under the origin.
void complete_with_error(node_completion& n, const boost::system::error_code& ec, std::uint32_t origin);

// The body of every node query's completion function; runs on the loop.
boost::system::error_code node_reply_handler(node_completion& n, operation_result result);

// Posts the disconnect of the node's client to the loop, where it is skipped once the node's
// exchange has ended (its client may by then carry another request).
void abort_node(const std::shared_ptr<node_completion>& n);

// The node's outcome once its exchange was aborted: waits at most `bound_ms` for it, then gives
// the node up (network error "timed out").
error_detail await_aborted(node_completion& n, std::future<error_detail>& future, std::uint64_t bound_ms);

// The same, waiting until a point of the steady clock rather than for a time.
error_detail await_aborted_until(node_completion& n, std::future<error_detail>& future,
                                 std::chrono::steady_clock::time_point until);

// The waits of a batch: one deadline, the timeout from the start of the call, for every node (each
// was sent to before, so each has at least the timeout from its send); the nodes late at the
// deadline are all aborted, then collected within one bound. The first failure in list order, or
// success.
boost::system::error_code wait_node_replies(const std::vector<std::shared_ptr<node_completion>>& pending,
                                            std::int64_t timeout_ms);
// The same waits, answering every node's own outcome in list order.
std::vector<boost::system::error_code> wait_each_node_reply(
    const std::vector<std::shared_ptr<node_completion>>& pending, std::int64_t timeout_ms);

// After a failed start: every node already started is aborted and its outcome collected.
void abort_started(const std::vector<std::shared_ptr<node_completion>>& pending, std::uint64_t timeout_ms);

}  // namespace mvl::client
