#include "client/requests/transaction.h"

#include <algorithm>
#include <optional>
#include <set>
#include <variant>

#include "client/api/retry_policy.h"
#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/requests/carrier_reply_checks.h"
#include "client/requests/transaction_end.h"
#include "runtime/log/log.h"

namespace mvl::client {

namespace {

bool contains(const std::vector<touched_entry>& entries, const touched_entry& e) {
    return std::find(entries.begin(), entries.end(), e) != entries.end();
}

mvl_error_t read_metadata_reply(const chord::chord_carrier_reply& reply, const reply_reader& reader) {
    const bool with_payload = reader.form == reply_reader::kind::metadata_with_payload;
    if (reply.result.error.failed())
        return api::translate_error(reply.result.error, MVL_ORIGIN_REMOTE_SYSTEM);
    if (reader.metadata != nullptr) *reader.metadata = reply.uuid;
    const bool has_payload = reply.result.content_size() != 0;
    if (!with_payload) return has_payload ? MVL_E_INVALID_REPLY : MVL_SUCCESS;
    if (!has_payload) return MVL_E_INVALID_REPLY;
    if (reader.read_payload) {
        if (auto ec = reader.read_payload(reply.result.content_bytes()))
            return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    }
    return MVL_SUCCESS;
}

}  // namespace

transaction::transaction(api::handle& h, transaction_token token) : handle_(&h), token_(std::move(token)) {}

transaction::~transaction() {
    const transaction_state s = state();
    if (s == transaction_state::open || s == transaction_state::precommitted) {
        try {
            (void)end(transaction_ops::abort);
        } catch (...) {
            // A destructor reports nothing; the nodes time the transaction out.
        }
    }
}

mvl_error_t transaction::send_request(const api::entry_key& key, chord::chord_carrier_request request,
                                      const reply_reader& reader) {
    if (state() != transaction_state::open) return MVL_E_CONFLICT;
    const auto owner = chord::ring_state::find_node(token_.ring.arcs, key.id);
    if (owner == token_.ring.arcs.end()) {
        log::log(log::level::error, "could not find successor for {} while sending a transactional request",
                 id_text(key.id));
        return MVL_E_UNSTABLE_CLUSTER;
    }
    request.options |= chord::transactional_option;
    request.uuid = token_uuid(token_);
    // A participant before the send: a reply that comes late, does not decode or names another
    // request says nothing of the write, which may be staged all the same.
    remember_entry(key.alias, request);
    protocol::message reply;
    const auto r = handle_->acquire_client(owner->node, protocol::message(request), reply);
    if (r.error) return api::translate_error(r.error, MVL_ORIGIN_LOCAL_SYSTEM);
    const auto* carrier = std::get_if<chord::chord_carrier_reply>(&reply);
    if (carrier == nullptr) {
        handle_->reset_connection_state();
        return check_carrier_reply(reply).status;
    }
    if (carrier->client_id != request.client_id) {
        log::log(log::level::error, "node in error: a reply names a request the node was not sent");
        return MVL_E_INVALID_REPLY;
    }
    if (reader.form == reply_reader::kind::callers_decoder)
        return reader.decode ? reader.decode(*carrier) : MVL_SUCCESS;
    add_reply_messages(&handle_->messages(), key.alias, *carrier);
    return read_metadata_reply(*carrier, reader);
}

mvl_error_t transaction::transactional_request(
    const api::entry_key& key,
    const std::function<prepared_carrier_request(std::uint64_t, const mvl::uuid&)>& build,
    const reply_reader& reader) {
    const std::uint64_t sequence = sequence_.fetch_add(1);
    prepared_carrier_request prepared = build(sequence, token_uuid(token_));
    if (prepared.payload_buffer) {
        const std::lock_guard lock(kept_mutex_);
        kept_.push_back(prepared.payload_buffer);
    }
    if (prepared.error) return api::translate_error(prepared.error, MVL_ORIGIN_LOCAL_SYSTEM);
    return send_request(key, prepared.request, reader);
}

void transaction::remember_entry(const std::string& name, const chord::chord_carrier_request& request) {
    if ((request.payload_kind & payload_reads) != 0) return;
    const std::lock_guard lock(touched_mutex_);
    touched_.emplace(request.id, name);
}

void transaction::remember_entries(const node_group& group) {
    for (std::size_t i = 0; i < group.carrier_requests.size() && i < group.entry_names.size(); ++i)
        remember_entry(group.entry_names[i], group.carrier_requests[i]);
}

std::vector<touched_entry> transaction::touched() const {
    const std::lock_guard lock(touched_mutex_);
    return {touched_.begin(), touched_.end()};
}

mvl_error_t transaction::send_step(std::uint8_t operation) {
    const entry_operation_outcome outcome =
        send_entry_operation_outcome(*handle_, token_, touched(), operation);
    const mvl_error_t status = outcome.status;
    // A step sent once (the precommit): a node that missed it is not waited on again.
    note_misses(outcome);
    if (!outcome.unanswered.empty()) left_to_nodes_.store(true);
    state_.store(status == MVL_SUCCESS ? static_cast<transaction_state>(operation)
                                       : transaction_state::failed);
    return status;
}

mvl_error_t transaction::end(std::uint8_t operation) {
    const transaction_state s = state();
    if (s != transaction_state::open && s != transaction_state::precommitted) return MVL_SUCCESS;
    if (operation == transaction_ops::commit && s != transaction_state::precommitted)
        return MVL_E_INVALID_ARGUMENT;
    // A participant the abort missed keeps its staged writes, and the names they lock.
    if (operation == transaction_ops::abort) return abort_until_done();
    return send_step(operation);
}

mvl_error_t transaction::commit_until_done(std::uint8_t operation) {
    const transaction_state s = state();
    if (s != transaction_state::open && s != transaction_state::precommitted) return MVL_SUCCESS;
    if (operation == transaction_ops::commit && s != transaction_state::precommitted)
        return MVL_E_INVALID_ARGUMENT;
    const step_left left = step_until_done(operation);
    if (left.entries.empty()) return MVL_SUCCESS;
    log::log(log::level::error, "transaction could not be committed on {} entries: {:#x} (left open: {})",
             left.entries.size(), static_cast<std::uint32_t>(left.status), names_of(left.entries));
    return MVL_E_TRANSACTION_PARTIAL_FAILURE;
}

mvl_error_t transaction::abort_until_done() {
    const step_left left = step_until_done(transaction_ops::abort);
    if (left.entries.empty()) return MVL_SUCCESS;
    log::log(log::level::error, "transaction could not be rolled back on {} entries: {:#x} (left open: {})",
             left.entries.size(), static_cast<std::uint32_t>(left.status), names_of(left.entries));
    return left.status;
}

transaction::step_left transaction::step_until_done(std::uint8_t operation) {
    const api::retry_environment env = api::handle_retry_environment(*handle_);
    std::optional<api::retry_backoff> backoff;
    std::vector<touched_entry> left = touched();
    // A node that gives no answer (refuses the connection, closes it, stays silent) gets the step
    // once more, so a step it missed once still reaches it; after a second miss, or at the first
    // when it already missed a request of this transaction, it is left to end the transaction
    // itself, as a node does with one it no longer hears of, and the call ends instead of waiting
    // on it for another time-out. Nodes that answer with a refusal that passes get the step again
    // while the budget lasts, and so does a node that went silent on this transaction and now
    // refuses the connection: it may hold a write it never answered for, and asking again costs
    // no time-out, so a node off the network for a while still hears of the end.
    // Entries given up: refused for good, or missed twice.
    step_left given_up;
    const auto give_up = [&](std::vector<touched_entry>& not_done, const std::vector<touched_entry>& gone,
                             mvl_error_t status) {
        if (gone.empty()) return;
        given_up.status = status;
        given_up.entries.insert(given_up.entries.end(), gone.begin(), gone.end());
        std::erase_if(not_done, [&](const touched_entry& e) {
            return std::find(gone.begin(), gone.end(), e) != gone.end();
        });
    };
    for (;;) {
        entry_operation_outcome outcome = send_entry_operation_outcome(*handle_, token_, left, operation);
        give_up(outcome.not_done, outcome.refused_for_good, outcome.status);
        std::vector<touched_entry> missed_twice;
        for (const touched_entry& e : outcome.unanswered) {
            const bool refused = contains(outcome.refused_connection, e);
            const bool went_silent = work_timed_out_.load() || silent_.contains(e);
            if (refused && went_silent) continue;
            if (went_silent || !missed_.insert(e).second) missed_twice.push_back(e);
            if (!refused) silent_.insert(e);
        }
        if (!missed_twice.empty()) left_to_nodes_.store(true);
        give_up(outcome.not_done, missed_twice, outcome.status);
        if (outcome.not_done.empty()) {
            if (given_up.entries.empty()) {
                state_.store(static_cast<transaction_state>(operation));
                return {};
            }
            state_.store(transaction_state::failed);
            return given_up;
        }
        left = std::move(outcome.not_done);
        if (!backoff) backoff.emplace(env);
        const std::int64_t now = env.now_ns();
        if (env.retry_budget_ms == 0 || backoff->exhausted(now)) {
            state_.store(transaction_state::failed);
            left.insert(left.end(), given_up.entries.begin(), given_up.entries.end());
            return {outcome.status, std::move(left)};
        }
        env.sleep_until_ns(backoff->next_wake_ns(now));
    }
}

void transaction::note_misses(const entry_operation_outcome& outcome) {
    missed_.insert(outcome.unanswered.begin(), outcome.unanswered.end());
    for (const touched_entry& e : outcome.unanswered)
        if (!contains(outcome.refused_connection, e)) silent_.insert(e);
}

std::string transaction::names_of(const std::vector<touched_entry>& entries) {
    std::string names;
    for (const touched_entry& e : entries) {
        if (!names.empty()) names += ", ";
        names += e.second;
    }
    return names;
}

mvl_error_t transaction::abort_touched() {
    return abort_until_done();
}

mvl_error_t finish_transaction(transaction* t, int mode, mvl_error_t status) {
    if (mode == 0 || t == nullptr) return status;
    if (mode == 1 && !MVL_FAILED(status) && !t->touched().empty()) {
        const mvl_error_t committed = t->commit_until_done(transaction_ops::commit_one_step);
        return committed != MVL_SUCCESS ? committed : status;
    }
    return end_transaction(*t, status);
}

}  // namespace mvl::client
