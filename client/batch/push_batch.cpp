#include "client/batch/push_batch.h"

#include <algorithm>

#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/batch/shard_messages.h"
#include "runtime/log/log.h"
#include "runtime/util/format_scaled.h"

namespace mvl::client {

namespace {

// After an attempt without error: the refusal that ends the send, if any. A refusal no resend
// cures ends it at once; otherwise the messages refused one by one go again at once the first
// time, then after growing waits, until the waits of the whole push (`waited_before_ms` those of
// its earlier batches) have used the budget up.
boost::system::error_code refusal_to_end(const batch_retry_policy& policy, wait_state& wait,
                                         std::size_t earlier_rounds, push_clock& clock,
                                         std::int64_t refusal_budget_ms, std::int64_t waited_before_ms) {
    const boost::system::error_code refused = policy.refusal();
    if (!refused) return {};
    if (const boost::system::error_code final = policy.final_refusal()) return final;
    if (earlier_rounds == 0) return {};
    wait_state bounded = wait;
    bounded.budget_ms = refusal_budget_ms;
    bounded.waited_ms = waited_before_ms + wait.waited_ms;
    if (bounded.exhausted()) return refused;
    wait_for_resource(bounded, clock);
    wait.waited_ms = bounded.waited_ms - waited_before_ms;
    wait.after_resource_failure();
    return {};
}

}  // namespace

push_batch::push_batch(const transaction_token& token, std::uint64_t limit, std::int64_t budget_ms,
                       participant_sink* transaction, shard_batch_sender& sender, push_clock& clock,
                       chord::ring_state* ring, std::optional<std::int64_t> refusal_budget_ms)
    : token_(token),
      limit_(limit),
      budget_ms_(budget_ms),
      transaction_(transaction),
      sender_(sender),
      clock_(clock),
      ring_(ring),
      refusal_budget_ms_(refusal_budget_ms.value_or(budget_ms)),
      // A batch's estimates stay within the limit; its messages' bounds may pass it by a little.
      block_(limit + limit / 16) {}

bool push_batch::all_answered(const batch_retry_policy& policy) const noexcept {
    return std::all_of(messages_.begin(), messages_.end(),
                       [&](const batch_message& m) { return policy.is_answered(m.request.client_id); });
}

mvl_error_t push_batch::add_shard(shard_push_message message) {
    const shard_size measured = measure_shard(message);
    const std::uint64_t estimate = measured.estimate;
    if (size_ + estimate > limit_) {
        if (messages_.empty()) {
            log::log(log::level::error,
                     "at mvl_ts_batch_push: tried to send too much data (approximately {}) in a single "
                     "shard. Either "
                     "lower this amount or increase the cluster incoming buffer size",
                     util::format_scaled(estimate, 1024, "B"));
            return MVL_E_NETWORK_INBUF_TOO_SMALL;
        }
        const mvl_error_t flushed = send_batch();
        if (MVL_FAILED(flushed)) return flushed;
    }
    return append(std::move(message), measured);
}

void push_batch::encode_on_helpers(std::size_t helpers) {
    try {
        jobs_ = std::make_unique<encode_jobs>(helpers);
    } catch (const std::bad_alloc&) {
        // The messages are then written on the push's thread, as a small push's are.
    }
}

mvl_error_t push_batch::append(shard_push_message message, const shard_size& measured) {
    built_payload payload;
    std::uint8_t* at = nullptr;
    try {
        at = block_.room(measured.bound);
        payload = block_.take(jobs_->helpers() != 0 ? measured.bound : write_shard_push(message, at));
    } catch (const std::bad_alloc&) {
        return api::translate_error(std::make_error_code(std::errc::not_enough_memory),
                                    MVL_ORIGIN_LOCAL_SYSTEM);
    }
    const mvl::uuid data = token_uuid(token_);
    prepared_carrier_request prepared = prepare_carrier_request(
        std::move(payload), message.bucket.id, messages_.size(), &data,
        transaction_ != nullptr ? transactional_request_options : plain_request_options);
    if (prepared.error) return api::translate_error(prepared.error, MVL_ORIGIN_LOCAL_SYSTEM);
    messages_.push_back({message.bucket, std::move(prepared.payload_buffer), prepared.request});
    if (jobs_->helpers() != 0) {
        // A message left unqueued would go out with its room's bytes unwritten.
        try {
            unwritten_.emplace_back(messages_.size() - 1, 0);
            unwritten_.back().second = jobs_->add(std::move(message), at);
        } catch (const std::bad_alloc&) {
            if (!unwritten_.empty() && unwritten_.back().first == messages_.size() - 1) unwritten_.pop_back();
            messages_.pop_back();
            return api::translate_error(std::make_error_code(std::errc::not_enough_memory),
                                        MVL_ORIGIN_LOCAL_SYSTEM);
        }
    }
    size_ += measured.estimate;
    return MVL_SUCCESS;
}

void push_batch::settle_writes() {
    if (unwritten_.empty()) return;
    jobs_->wait();
    for (const auto& [index, job] : unwritten_) {
        chord::chord_carrier_request& request = messages_[index].request;
        request.payload = request.payload.first(jobs_->written(job));
    }
    unwritten_.clear();
    jobs_->clear();
}

std::size_t encode_helper_count() noexcept {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::min<std::size_t>(3, cores - 1) : 0;
}

void push_batch::count_failed_attempt(const batch_retry_policy* policy) {
    counts_.refused = 0;
    counts_.unknown = in_doubt_;
    for (const batch_message& m : messages_) {
        const std::uint64_t id = m.request.client_id;
        if (policy == nullptr || policy->is_refused(id))
            ++counts_.refused;
        else if (policy->is_failed(id))
            ++counts_.unknown;
        else
            ++counts_.accepted;
    }
}

mvl_error_t push_batch::send_batch() {
    settle_writes();
    batch_retry_policy policy(ring_);
    wait_state wait = wait_state::start(budget_ms_, clock_);
    // Whatever way the send ends, its waits count against the refusal budget of the batches after.
    struct count_waits {
        std::int64_t& total;
        const wait_state& wait;
        ~count_waits() { total += wait.waited_ms; }
    } counted{waited_ms_, wait};
    std::size_t refusal_rounds = 0;
    while (!messages_.empty()) {
        log::log(log::level::debug,
                 "at mvl_ts_batch_push: sending approximately {} in a single batch of {} messages",
                 util::format_scaled(size_, 1024, "B"), messages_.size());
        policy.begin_attempt();
        // The state keeps the encoded buffers too: an exchange its waiter gave up may still be
        // writing them after this call has returned.
        std::vector<std::shared_ptr<mvl::buffer>> buffers;
        buffers.reserve(messages_.size());
        for (const batch_message& m : messages_) buffers.push_back(m.buffer);
        request_state state(token_.copy(), std::move(buffers));
        for (const batch_message& m : messages_) {
            const boost::system::error_code grouped =
                add_entry_to_node_group(state, m.bucket.alias, m.request, messages_.size());
            if (grouped) {
                count_failed_attempt(nullptr);
                return api::translate_error(grouped, MVL_ORIGIN_LOCAL_SYSTEM);
            }
        }
        // Named before the send: a write whose reply comes late, fails to decode or is one too
        // many may still be staged on its node, and only an end sent to it releases it there.
        if (transaction_ != nullptr)
            for (const batch_message& m : messages_) transaction_->add_participant(m.bucket.alias, m.request);
        boost::system::error_code ec =
            state.groups.empty() ? boost::system::error_code{} : sender_.send_groups(state, policy);
        // A node that refused every message it was sent failed its exchange, but answered each
        // message: none is stored, and they go again as messages refused one by one do, while the
        // call's retry budget lasts (none: the call pushes once and answers the refusal).
        if (ec && !is_resource_condition(ec) && refusal_budget_ms_ > 0 && policy.refusal() &&
            all_answered(policy))
            ec = {};
        if (ec && is_resource_condition(ec)) {
            // The error of the first node in sending order: another may have failed without
            // answering what it may have stored, and those messages never go again.
            drop_in_doubt(policy);
            if (wait.exhausted()) {
                count_failed_attempt(&policy);
                return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
            }
            wait_for_resource(wait, clock_);
            wait.after_resource_failure();
        } else if (ec) {
            count_failed_attempt(&policy);
            return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
        } else {
            wait.after_success();
        }
        const std::size_t before = messages_.size();
        std::erase_if(messages_,
                      [&](const batch_message& m) { return !policy.is_failed(m.request.client_id); });
        counts_.accepted += before - messages_.size();
        if (ec) continue;
        if (const boost::system::error_code refused =
                refusal_to_end(policy, wait, refusal_rounds++, clock_, refusal_budget_ms_, waited_ms_)) {
            count_failed_attempt(&policy);
            return api::translate_error(refused, MVL_ORIGIN_LOCAL_SYSTEM);
        }
    }
    size_ = 0;
    block_.rewind();
    if (in_doubt_ != 0) {
        counts_.refused = 0;
        counts_.unknown = in_doubt_;
        return api::translate_error(doubt_, MVL_ORIGIN_LOCAL_SYSTEM);
    }
    return MVL_SUCCESS;
}

void push_batch::drop_in_doubt(const batch_retry_policy& policy) {
    const std::size_t before = messages_.size();
    std::erase_if(messages_, [&](const batch_message& m) { return policy.is_in_doubt(m.request.client_id); });
    if (messages_.size() == before) return;
    in_doubt_ += before - messages_.size();
    doubt_ = policy.doubt();
}

}  // namespace mvl::client
