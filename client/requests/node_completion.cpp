#include "client/requests/node_completion.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <chrono>
#include <new>
#include <variant>

#include "client/network/received_frame.h"
#include "client/requests/carrier_reply_checks.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"

namespace mvl::client {

using boost::system::error_code;

namespace {

constexpr std::uint32_t local_origin = 0xE0000000u;
constexpr std::uint32_t remote_origin = 0xF0000000u;
// The least an aborted exchange is given to end, whatever the request's own time-out.
constexpr std::uint64_t least_abort_wait_ms = 1000;

void fulfil(node_completion& n, const error_detail& d) {
    n.promise.set_value(d);
}

}  // namespace

node_completion::node_completion(network::client_ptr c)
    : client(std::move(c)),
      carrier(std::make_shared<network::client_ptr>(client)),
      reply(make_reply_slot()) {}

bool replies_name_own_requests(const node_group& group, std::span<const chord::chord_carrier_reply> replies) {
    // One reply per request: the replies' ids are the requests' ids, each as often.
    std::vector<std::uint64_t> asked;
    asked.reserve(group.carrier_requests.size());
    for (const auto& r : group.carrier_requests) asked.push_back(r.client_id);
    std::vector<std::uint64_t> named;
    named.reserve(replies.size());
    for (const auto& r : replies) named.push_back(r.client_id);
    std::sort(asked.begin(), asked.end());
    std::sort(named.begin(), named.end());
    return asked == named;
}

void complete_with_error(node_completion& n, const error_code& ec, std::uint32_t origin) {
    fulfil(n, error_detail(ec, origin));
}

error_code node_reply_handler(node_completion& n, operation_result result) {
    n.finished_ = true;
    const std::shared_lock lock(n.mutex);
    if (n.abandoned_) {
        // Nobody reads this node any more; its group and policy may be gone.
        const error_code aborted = boost::asio::error::operation_aborted;
        complete_with_error(n, aborted, local_origin);
        return aborted;
    }
    if (result.error) {
        complete_with_error(n, result.error, local_origin);
        return result.error;
    }
    const protocol::message& reply = *n.reply;
    if (const auto* replies = std::get_if<std::vector<chord::chord_carrier_reply>>(&reply)) {
        if (replies->size() != n.group().entry_names.size() ||
            (n.road_checks_client_ids() && !replies_name_own_requests(n.group(), *replies))) {
            const error_code corrupted = network::make_error(network::network_error::corrupted_data);
            if (replies->size() == n.group().entry_names.size())
                log::log(log::level::error,
                         "node in error: a reply names a request the node was not sent, or one twice");
            complete_with_error(n, corrupted, remote_origin);
            return corrupted;
        }
        // Nothing may leave the loop: a policy that throws fails its node instead.
        error_code ec;
        try {
            ec = n.decode(*replies, result.payload);
        } catch (const std::bad_alloc&) {
            ec = make_error_code(boost::system::errc::not_enough_memory);
        } catch (...) {
            ec = chord::make_error(chord::chord_error::internal_error);
        }
        // The replies view the frame: both go before the waiter wakes, so that a large read's frames
        // are not still resident while it builds on what was decoded from them.
        *n.reply = protocol::message{};
        network::let_go_of_frame(result.payload);
        complete_with_error(n, ec, local_origin);
        return ec;
    }
    if (const auto* single = std::get_if<chord::chord_carrier_reply>(&reply)) {
        // A single reply may carry the node's failure for the whole batch; a single success
        // cannot stand for several requests, so it is no answer.
        if (single->result.error.failed()) {
            complete_with_error(n, single->result.error, local_origin);
            return single->result.error;
        }
        const error_detail d = carrier_result_to_error(single->result);
        fulfil(n, d);
        return d.error;
    }
    const error_detail d = check_carrier_reply(reply);
    fulfil(n, d);
    return d.error;
}

void abort_node(const std::shared_ptr<node_completion>& n) {
    const std::unique_lock lock(n->mutex);
    if (!n->client) return;
    boost::asio::post(n->client->get_session().executor(), [n] {
        if (!n->finished_ && *n->carrier) (*n->carrier)->abort();
    });
}

error_detail abandon(node_completion& n, std::future<error_detail>& future) {
    {
        const std::unique_lock lock(n.mutex);
        n.abandoned_ = true;
    }
    // The handler may have finished while the lock was taken.
    if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return future.get();
    log::log(log::level::error, "gave up waiting for client id {} after aborting its request", n.client_id);
    return error_detail(network::make_error(network::network_error::timed_out), local_origin);
}

error_detail await_aborted(node_completion& n, std::future<error_detail>& future, std::uint64_t bound_ms) {
    const auto bound = std::chrono::milliseconds(std::max(bound_ms, least_abort_wait_ms));
    return await_aborted_until(n, future, std::chrono::steady_clock::now() + bound);
}

error_detail await_aborted_until(node_completion& n, std::future<error_detail>& future,
                                 std::chrono::steady_clock::time_point until) {
    if (future.wait_until(until) == std::future_status::ready) return future.get();
    return abandon(n, future);
}

error_code wait_node_replies(const std::vector<std::shared_ptr<node_completion>>& pending,
                             std::int64_t timeout_ms) {
    for (const error_code& result : wait_each_node_reply(pending, timeout_ms))
        if (result.failed()) return result;
    return {};
}

std::vector<error_code> wait_each_node_reply(const std::vector<std::shared_ptr<node_completion>>& pending,
                                             std::int64_t timeout_ms) {
    // One deadline for the whole call: every node was sent to before it started, so each still
    // has at least the time-out from its send, and silent nodes do not add up.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(std::max<std::int64_t>(timeout_ms, 0));
    std::vector<std::future<error_detail>> futures;
    futures.reserve(pending.size());
    for (const auto& node : pending) futures.push_back(node->promise.get_future());
    std::vector<error_code> results(pending.size());
    std::vector<bool> late(pending.size(), false);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        switch (futures[i].wait_until(deadline)) {
            case std::future_status::deferred:
                log::log(log::level::error,
                         "unexpected deferred status while waiting for results at client id {}",
                         pending[i]->client_id);
                abort_node(pending[i]);
                results[i] = make_error(client_error::unexpected_future_status);
                break;
            case std::future_status::timeout:
                // Aborted at once, collected below: the late nodes' aborts run together.
                abort_node(pending[i]);
                late[i] = true;
                break;
            case std::future_status::ready:
                results[i] = futures[i].get().error;
                break;
        }
    }
    const auto abort_bound = std::chrono::milliseconds(std::max<std::uint64_t>(
        timeout_ms > 0 ? static_cast<std::uint64_t>(timeout_ms) : 0, least_abort_wait_ms));
    const auto aborts_end = std::chrono::steady_clock::now() + abort_bound;
    for (std::size_t i = 0; i < pending.size(); ++i)
        if (late[i]) results[i] = await_aborted_until(*pending[i], futures[i], aborts_end).error;
    return results;
}

void abort_started(const std::vector<std::shared_ptr<node_completion>>& pending, std::uint64_t timeout_ms) {
    for (const auto& node : pending) {
        abort_node(node);
        std::future<error_detail> future = node->promise.get_future();
        (void)await_aborted(*node, future, timeout_ms);
    }
}

}  // namespace mvl::client
