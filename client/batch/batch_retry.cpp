/*
 * Sorts the requests of a batch by client id into answered, failed and in doubt, and bounds the
 * wait before sending again. decode_replies() records what nodes replied, node_failed() what
 * became of requests without a reply, and the queries read those sets. The waiting goes through a
 * push_clock, so the time source can be replaced.
 */
#include "client/batch/batch_retry.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "client/requests/entry_operation.h"
#include "runtime/log/log.h"
#include "runtime/platform/precise_clock.h"

namespace mvl::client {

boost::system::error_code batch_retry_policy::decode_replies(
    const node_group&, std::span<const chord::chord_carrier_reply> replies) {
    boost::system::error_code last_error;
    std::size_t failures = 0;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const chord::chord_carrier_reply& reply = replies[i];
        if (ring_ != nullptr) ring_->update_from_reply(reply.node);
        // The sets are keyed by the low 32 bits, and the queries cut their ids the same way, so
        // ids in use together must differ there.
        const auto client_id = static_cast<std::uint32_t>(reply.client_id);
        answered_.insert(client_id);
        if (reply.result.error.failed()) {
            failed_.insert(client_id);
            last_error = reply.result.error;
            refusal_ = last_error;
            // Kept apart from refusal_, so a later error that sending again can cure does not hide
            // it.
            if (!cured_by_sending_again(last_error)) final_refusal_ = last_error;
            ++failures;
        }
    }
    // Fails only if every reply failed: with 2 of 3 refused the result is success, and the two are
    // found through is_failed().
    if (!replies.empty() && failures == replies.size()) return last_error;
    return {};
}

void batch_retry_policy::node_failed(const node_group& group, const boost::system::error_code& ec) {
    if (!ec) return;
    // A resource condition marks the unanswered requests as refused; any other error leaves open
    // whether the node acted on them.
    const bool refused = is_resource_condition(ec);
    for (const chord::chord_carrier_request& request : group.carrier_requests) {
        const auto client_id = static_cast<std::uint32_t>(request.client_id);
        if (answered_.count(client_id) != 0) continue;
        if (refused) {
            failed_.insert(client_id);
        } else {
            in_doubt_.insert(client_id);
            doubt_ = ec;
        }
    }
}

bool batch_retry_policy::is_in_doubt(std::uint64_t client_id) const noexcept {
    return in_doubt_.count(static_cast<std::uint32_t>(client_id)) != 0;
}

bool is_resource_condition(const boost::system::error_code& ec) noexcept {
    return ec == boost::system::errc::resource_unavailable_try_again;
}

// No answer counts as failure, so an id can be failed here without being refused.
bool batch_retry_policy::is_failed(std::uint64_t client_id) const noexcept {
    const auto low = static_cast<std::uint32_t>(client_id);
    return failed_.count(low) != 0 || answered_.count(low) == 0;
}

bool batch_retry_policy::is_refused(std::uint64_t client_id) const noexcept {
    return failed_.count(static_cast<std::uint32_t>(client_id)) != 0;
}

bool batch_retry_policy::is_answered(std::uint64_t client_id) const noexcept {
    return answered_.count(static_cast<std::uint32_t>(client_id)) != 0;
}

bool batch_retry_policy::any_failed(std::span<const std::uint64_t> client_ids) const noexcept {
    return std::any_of(client_ids.begin(), client_ids.end(),
                       [this](std::uint64_t id) { return is_failed(id); });
}

std::int64_t random_jitter_ms() noexcept {
    const mvl::timespec now = sys::precise_now();
    std::uint64_t x = static_cast<std::uint64_t>(now.nanoseconds) ^
                      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(::getpid())) << 32);
    constexpr std::uint64_t span = 1001;
    // The bound is a multiple of 1001, so the remainders 0 to 1000 are equally frequent; values at
    // or above it are drawn again.
    constexpr std::uint64_t accept_below = ~std::uint64_t{0} - (~std::uint64_t{0} % span);
    for (;;) {
        x = x * 214013u + 2531011u;
        if (x < accept_below) return static_cast<std::int64_t>(x % span);
    }
}

namespace {

class steady_push_clock final : public push_clock {
public:
    void sleep_ms(std::int64_t ms) override {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
    }
    std::int64_t jitter_ms() override { return random_jitter_ms(); }
};

}  // namespace

push_clock& system_push_clock() noexcept {
    static steady_push_clock clock;
    return clock;
}

wait_state wait_state::start(std::int64_t budget_ms, push_clock& clock) {
    wait_state w;
    w.budget_ms = budget_ms;
    // With jitter from 0 to 1000, the lower bound lies in 1000 to 2000 ms and the upper in 30000
    // to 31000, which keeps clients from waiting in step.
    w.minimum_ms = 1000 + clock.jitter_ms();
    w.maximum_ms = 30000 + clock.jitter_ms();
    w.current_ms = w.minimum_ms;
    return w;
}

void wait_state::after_resource_failure() noexcept {
    current_ms = std::min(scale_duration(current_ms, 200), maximum_ms);
}

void wait_state::after_success() noexcept {
    current_ms = std::max(scale_duration(current_ms, 80), minimum_ms);
}

void wait_for_resource(wait_state& w, push_clock& clock) {
    log::log(log::level::info, "waiting {}ms for resource to be available", w.current_ms);
    // With a budget of 5000, 4000 already waited and a step of 2000, this sleeps 1000. Once the
    // budget is spent it sleeps 0 without reporting it, so stopping is up to the caller.
    const std::int64_t slept = std::max<std::int64_t>(0, std::min(w.current_ms, w.budget_ms - w.waited_ms));
    clock.sleep_ms(slept);
    w.waited_ms += slept;
}

}  // namespace mvl::client
