// The road of every operation on many entries: the entries grouped by owning node, one message of
// carrier requests per node, one future per node, and the checks on every node's answer before
// the operation's batch policy sees it.
//
// - run_batch(): groups the request state's entries, then dispatch_batch(), and answers the
//   status (local origin). dispatch_batch() is the road for callers that grouped already: no node
//   is success; a ring of one node one blocking exchange through the "sync" pool; a larger ring is
//   shuffled (one atomic step of the handle's shuffle state) and every node that has a group gets
//   its message through the "async" pool: when every message only reads, the calling thread
//   writes them and reads the replies itself (send_grouped_reads, caller_exchanges.h: no hand-off
//   to the event loop and back); otherwise the loop carries them, the calling thread waiting on
//   each node in turn.
// - A node that cannot be started ends the request with that error after the nodes already
//   started were aborted; the nodes after it get nothing. Once all are started, every node is
//   waited for and the first failure in the shuffled order is the result. A policy that has
//   node_failed(const node_group&, const error_code&) is first told, on the calling thread, of
//   every node whose exchange failed, with that node's own error: the first failure alone cannot
//   tell a batch writer which nodes refused and which may have stored what they were sent.
// - A Policy provides decode_replies(const node_group&, std::span<const chord_carrier_reply>)
//   answering an error; on the grouped road it runs one node at a time, on the event loop (or on
//   the calling thread, for reads). After
//   it, on either road, the node's frame is let go (received_frame.h): a policy that views it past
//   the decode takes the frame in a third argument and keeps it.
// - Node queries keep the request state's payload buffers alive themselves, so an exchange given
//   up by its waiter never reads freed bytes.
// The calling thread owns the request state and the policy until the call returns.
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "client/api/handle.h"
#include "client/api/translate_error.h"
#include "client/network/async_exchange.h"
#include "client/network/caller_exchanges.h"
#include "client/network/node_groups.h"
#include "client/network/received_frame.h"
#include "client/network/sync_requester.h"
#include "client/requests/carrier_reply_checks.h"
#include "client/requests/node_completion.h"
#include "client/requests/shuffle_records.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"

namespace mvl::client {

inline constexpr const char* grouped_requests_label = "grouped requests on ring";

struct request_batch {
    explicit request_batch(api::clients_broker& b) : broker(&b) {}
    api::clients_broker* broker;
    std::vector<std::shared_ptr<node_completion>> pending;
};

// The group of the node, or null.
node_group* find_group(request_state& state, const chord::entry_id& node_id) noexcept;
// The request state's kept buffers as a node query's keep-alive list, one holder shared by every
// node's query.
std::vector<std::shared_ptr<void>> keep_alive_of(const request_state& state);
// Step 1 of run_batch: every (name, carrier request) of the state into its node's group.
boost::system::error_code group_entries_by_node(request_state& state);

// The end of both grouped roads: each failed node to a policy that tracks them, then the first
// failure in the shuffled order, or success.
template <class Policy, class Completion>
boost::system::error_code settle_node_results(Policy& policy,
                                              const std::vector<std::shared_ptr<Completion>>& pending,
                                              const std::vector<boost::system::error_code>& results) {
    if constexpr (requires(const node_group& g, const boost::system::error_code& e) {
                      policy.node_failed(g, e);
                  }) {
        for (std::size_t i = 0; i < results.size(); ++i)
            if (results[i].failed()) policy.node_failed(pending[i]->group(), results[i]);
    }
    for (const boost::system::error_code& result : results)
        if (result.failed()) return result;
    return {};
}

// The message moves into the node's query: it is the one copy of the group's requests.
template <class Policy>
boost::system::error_code send_node_request(request_batch& batch, const chord::node_info& node,
                                            const char* label, protocol::message message,
                                            const std::vector<std::shared_ptr<void>>& keep_alive,
                                            Policy& policy, const node_group& group) {
    network::client_pool& pool = batch.broker->async_pool();
    auto [c, ec] = pool.get(node.address, label);
    if (ec) return ec;
    auto completion = node_request_batch_completion<Policy>::create(c, policy, group);
    auto function = make_completion(
        [completion](operation_result r) { return node_reply_handler(*completion, std::move(r)); });
    auto query = make_query(std::move(message), keep_alive, std::move(function), completion->reply);
    network::async_request(pool, c, std::move(query), completion->carrier);
    batch.pending.push_back(std::move(completion));
    return {};
}

template <class Policy>
boost::system::error_code send_grouped_requests(api::handle& h, request_state& state,
                                                const std::vector<chord::node_info>& targets,
                                                Policy& policy) {
    request_batch batch(h.broker());
    batch.pending.reserve(targets.size());
    const auto keep_alive = keep_alive_of(state);
    for (const chord::node_info& node : targets) {
        node_group* group = find_group(state, node.id);
        if (group == nullptr) continue;
        const boost::system::error_code ec =
            send_node_request(batch, node, grouped_requests_label, protocol::message(group->carrier_requests),
                              keep_alive, policy, *group);
        if (ec) {
            abort_started(batch.pending, h.timeout_ms());
            return ec;
        }
    }
    const std::vector<boost::system::error_code> results =
        wait_each_node_reply(batch.pending, static_cast<std::int64_t>(h.timeout_ms()));
    return settle_node_results(policy, batch.pending, results);
}

// Whether every node's message only reads, so that the calling thread may drive the exchanges
// itself (a read may be sent again on a fresh connection; a write keeps the loop's road).
bool groups_only_read(request_state& state, const std::vector<chord::node_info>& targets);

// The grouped road of requests that only read: the calling thread writes every node's message
// and reads the replies itself (caller_exchanges.h), with the loop's acceptance rules and
// policy decode (node_reply_handler) run on it node by node; no hand-off between threads.
template <class Policy>
boost::system::error_code send_grouped_reads(api::handle& h, request_state& state,
                                             const std::vector<chord::node_info>& targets, Policy& policy) {
    using completion_type = node_request_batch_completion<Policy>;
    std::vector<std::shared_ptr<completion_type>> completions;
    std::vector<protocol::message> messages;
    std::vector<network::caller_exchange> exchanges;
    completions.reserve(targets.size());
    messages.reserve(targets.size());
    exchanges.reserve(targets.size());
    for (const chord::node_info& node : targets) {
        node_group* group = find_group(state, node.id);
        if (group == nullptr) continue;
        completions.push_back(completion_type::create(nullptr, policy, *group));
        messages.emplace_back(group->carrier_requests);
        network::caller_exchange e;
        e.endpoint = node.address;
        e.request = &messages.back();
        e.reply = completions.back()->reply.get();
        exchanges.push_back(std::move(e));
    }
    network::client_pool& pool = h.broker().async_pool();
    if (boost::system::error_code ec =
            network::exchange_on_caller(pool, grouped_requests_label, exchanges, h.timeout_ms()))
        return ec;
    std::vector<boost::system::error_code> results(exchanges.size());
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        network::caller_exchange& e = exchanges[i];
        operation_result outcome =
            e.result.error ? operation_result(e.result.error) : operation_result(std::move(e.result.buffer));
        results[i] = node_reply_handler(*completions[i], std::move(outcome));
        // As on the loop's road: only a client whose reply was accepted serves again.
        if (!results[i].failed()) pool.give_back(std::move(e.client));
    }
    return settle_node_results(policy, completions, results);
}

// The blocking road of a ring of one node.
template <class Policy>
boost::system::error_code exchange_carrier_request(api::handle& h, request_state& state,
                                                   const chord::node_info& node, Policy& policy) {
    node_group* group = find_group(state, node.id);
    if (group == nullptr) return {};
    protocol::message reply;
    network::sync_requester::result r;
    {
        // Lent to the message for the exchange and given back before the replies are read: the
        // requests are held once, however many there are.
        struct lent_requests {
            node_group& group;
            protocol::message message;
            ~lent_requests() {
                group.carrier_requests =
                    std::move(std::get<std::vector<chord::chord_carrier_request>>(message));
            }
        } lent{*group, protocol::message(std::move(group->carrier_requests))};
        r = h.acquire_client(node, lent.message, reply);
    }
    if (r.error) return r.error;
    if (const auto* replies = std::get_if<std::vector<chord::chord_carrier_reply>>(&reply)) {
        if (replies->size() != group->entry_names.size()) {
            log::log(log::level::error, "got a reply count of {} and expected a count of {}", replies->size(),
                     group->entry_names.size());
            return chord::make_error(chord::chord_error::unexpected_reply);
        }
        if (!policy_checks_client_ids<Policy> && !replies_name_own_requests(*group, *replies)) {
            log::log(log::level::error,
                     "node in error: a reply names a request the node was not sent, or one twice");
            return network::make_error(network::network_error::corrupted_data);
        }
        const boost::system::error_code ec = decode_node_replies(policy, *group, *replies, r.buffer);
        reply = protocol::message{};
        network::let_go_of_frame(r.buffer);
        if (ec) return ec;
        group->entry_names.clear();
        group->carrier_requests.clear();
        return {};
    }
    log::log(log::level::error, "error did not get a batched carrier reply");
    if (const auto* single = std::get_if<chord::chord_carrier_reply>(&reply))
        return carrier_result_to_error(single->result).error;
    if (const auto* result = std::get_if<protocol::result>(&reply))
        return carrier_result_to_error(*result).error;
    return chord::make_error(chord::chord_error::unexpected_reply);
}

template <class Policy>
boost::system::error_code dispatch_batch(api::handle& h, request_state& state, Policy& policy) {
    std::vector<chord::node_info> targets = target_nodes(state.token.ring.arcs);
    if (targets.empty()) return {};
    if (targets.size() == 1) return exchange_carrier_request(h, state, targets.front(), policy);
    shuffle_targets(h, targets);
    if (groups_only_read(state, targets)) return send_grouped_reads(h, state, targets, policy);
    return send_grouped_requests(h, state, targets, policy);
}

template <class Policy>
mvl_error_t run_batch(api::handle& h, request_state& state, Policy& policy) {
    constexpr std::uint32_t local_origin = 0xE0000000u;
    if (boost::system::error_code ec = group_entries_by_node(state))
        return api::translate_error(ec, local_origin);
    return api::translate_error(dispatch_batch(h, state, policy), local_origin);
}

}  // namespace mvl::client
