#include "client/requests/entry_operation.h"

#include <mutex>

#include "client/api/retry_policy.h"
#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/requests/grouped_requests.h"
#include "client/wire/carrier_requests.h"
#include "client/wire/name_bytes.h"

namespace mvl::client {

prepared_carrier_request make_entry_operation_request(const touched_entry& entry, std::uint8_t operation,
                                                      std::uint64_t position, const mvl::uuid& stamp) {
    const std::string_view alias = with_nul(entry.second);
    return prepare_carrier_request(
        build_blob_and_byte_request(message_ids::blob_and_byte, payload_writes_entry,
                                    {reinterpret_cast<const std::uint8_t*>(alias.data()), alias.size()},
                                    operation),
        entry.first, position, &stamp, chord::transactional_option);
}

bool cured_by_sending_again(const boost::system::error_code& ec) {
    // A node that answered "wrong peer" or "not found" answers it again: only a passing state
    // of the node is worth another send.
    const mvl_error_t status = api::translate_error(ec, MVL_ORIGIN_REMOTE_SYSTEM);
    return api::is_retryable_conflict(status) || status == MVL_E_RESOURCE_LOCKED ||
           status == MVL_E_TRY_AGAIN || status == MVL_E_TIMEOUT;
}

namespace {

// Nothing was sent: the node did not take the connection.
bool is_connection_refused(const boost::system::error_code& ec) {
    return ec == boost::system::errc::connection_refused;
}

// Which entries a node said it has done; replies of the grouped road arrive on the event loop,
// one node at a time, and are read by the caller once every node is over.
struct step_outcome_policy {
    std::mutex mutex;
    std::vector<bool> done;
    std::vector<bool> answered;
    std::vector<bool> final_refusal;
    std::vector<bool> refused_connection;
    bool nodes_reported = false;
    message_sink* sink = nullptr;

    // On the calling thread, once every node is over.
    void node_failed(const node_group& group, const boost::system::error_code& ec) {
        const std::lock_guard lock(mutex);
        nodes_reported = true;
        if (!is_connection_refused(ec)) return;
        for (const chord::chord_carrier_request& request : group.carrier_requests)
            if (request.client_id < refused_connection.size()) refused_connection[request.client_id] = true;
    }

    boost::system::error_code decode_replies(const node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies) {
        const std::lock_guard lock(mutex);
        boost::system::error_code first;
        for (std::size_t i = 0; i < replies.size(); ++i) {
            const auto& reply = replies[i];
            if (!first) add_reply_messages(sink, requested_name(group, i), reply);
            if (reply.client_id < answered.size()) answered[reply.client_id] = true;
            if (reply.result.error.failed()) {
                if (!first) first = reply.result.error;
                if (reply.client_id < final_refusal.size() && !cured_by_sending_again(reply.result.error))
                    final_refusal[reply.client_id] = true;
            } else if (reply.client_id < done.size()) {
                done[reply.client_id] = true;
            }
        }
        return first;
    }
};

}  // namespace

entry_operation_outcome send_entry_operation_outcome(api::handle& h, const transaction_token& token,
                                                     const std::vector<touched_entry>& entries,
                                                     std::uint8_t operation) {
    entry_operation_outcome outcome;
    request_state state(token.copy(), {});
    const mvl::uuid stamp = token_uuid(token);
    state.request_names.reserve(entries.size());
    state.carrier_requests.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [id, name] = entries[i];
        prepared_carrier_request prepared = make_entry_operation_request(entries[i], operation, i, stamp);
        if (prepared.error) {
            // Nothing went out, and the same requests would fail the same way: no resend.
            outcome.status = api::translate_error(prepared.error, MVL_ORIGIN_LOCAL_SYSTEM);
            outcome.not_done = entries;
            outcome.refused_for_good = entries;
            return outcome;
        }
        state.kept_buffers.push_back(std::move(prepared.payload_buffer));
        state.request_names.push_back(name);
        state.carrier_requests.push_back(prepared.request);
    }
    if (auto ec = group_entries_by_node(state)) {
        // The token's ring snapshot places no entry, and it is the same at every resend.
        outcome.status = api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
        outcome.not_done = entries;
        outcome.refused_for_good = entries;
        return outcome;
    }
    step_outcome_policy policy;
    policy.done.assign(entries.size(), false);
    policy.answered.assign(entries.size(), false);
    policy.final_refusal.assign(entries.size(), false);
    policy.refused_connection.assign(entries.size(), false);
    policy.sink = &h.messages();
    const boost::system::error_code ec = dispatch_batch(h, state, policy);
    {
        const std::lock_guard lock(policy.mutex);
        // The blocking road of one node reports no node: its refusal is the call's.
        const bool all_refused = !policy.nodes_reported && is_connection_refused(ec);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (policy.done[i]) continue;
            outcome.not_done.push_back(entries[i]);
            if (policy.final_refusal[i]) outcome.refused_for_good.push_back(entries[i]);
            if (policy.answered[i]) continue;
            outcome.unanswered.push_back(entries[i]);
            if (all_refused || policy.refused_connection[i]) outcome.refused_connection.push_back(entries[i]);
        }
    }
    if (!ec && outcome.not_done.empty()) return outcome;
    const boost::system::error_code reported =
        ec ? ec : chord::make_error(chord::chord_error::unexpected_reply);
    log::log(log::level::warning, "cannot set transaction state: error {}", reported.message());
    outcome.status = api::translate_error(reported, MVL_ORIGIN_REMOTE_SYSTEM);
    return outcome;
}

mvl_error_t send_entry_operation(api::handle& h, const transaction_token& token,
                                 const std::vector<touched_entry>& entries, std::uint8_t operation) {
    return send_entry_operation_outcome(h, token, entries, operation).status;
}

}  // namespace mvl::client
