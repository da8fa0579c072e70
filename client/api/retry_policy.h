// The retry policy of the entry points that send work to the cluster.
//
// - An attempt answering a conflict (0xB200001A) or a clock skew (0xF2000036) is run again, while
//   the retry budget lasts, after pauses of one, two, three ... times a base delay of 50 to 250 ms
//   drawn once per call. A budget of 0 disables this.
// - Then, with a non-zero reconnection budget, at most three times while the status is a
//   connection failure (origin 0xD): reconnect, and on a reconnection that did not fail run one
//   more attempt (without the conflict retry); a failed reconnection's status becomes the call's.
// - One budget per call: the retry budget runs from the start of the call's first attempt, and
//   everything that retries within the call spends the same one: the conflict retries here, a
//   run_with_retry inside an attempt (a batch table's push under an INSERT), and, through
//   retry_budget_left_ms() and retry_backoff, a push resending refused messages and the steps
//   that end a transaction. An attempt that used the budget up is not run again.
// - An attempt that may have written something it cannot undo says it is not repeatable: its
//   status is returned as it is, since running it again could write rows twice. Code deep inside
//   an attempt (a batch table's push under an INSERT) says so with note_attempt_may_have_written()
//   on the attempt's thread. An attempt that resends only refused work (a batch table's pinned
//   push) stays repeatable.
// The clock, the sleep, the draw and the reconnection are injected; handle_retry_environment
// gives the handle's.
#pragma once

#include <cstdint>
#include <functional>

#include "client/api.h"
#include "client/api/handle.h"

namespace mvl::api {

struct attempt_outcome {
    mvl_error_t status = MVL_SUCCESS;
    bool repeatable = true;
    // The attempt sends again only what a node refused (known not stored), so having written
    // does not stop it from running again.
    bool resends_only_refused = false;
};

struct retry_environment {
    std::uint64_t retry_budget_ms = 0;
    std::uint64_t reconnection_budget_ms = 0;
    std::function<std::int64_t()> now_ns;              // a monotonic clock
    std::function<void(std::int64_t)> sleep_until_ns;  // returns once that clock reached the time
    std::function<std::uint64_t()> draw_base_ms;       // 50 to 250
    std::function<mvl_error_t()> reconnect;
};

// One sequence of retries: within a call, it starts where the call did and spends the call's
// budget; outside one, it starts now with the environment's budget.
struct retry_backoff {
    std::int64_t start_ns = 0;
    std::uint64_t budget_ms = 0;
    std::int64_t base_delay_ms = 0;
    std::int64_t current_delay_ms = 0;

    retry_backoff(const retry_environment& env);
    bool exhausted(std::int64_t now_ns) const noexcept;
    // The time to sleep until, and the next pause one base longer.
    std::int64_t next_wake_ns(std::int64_t now_ns) noexcept;
};

constexpr bool is_retryable_conflict(mvl_error_t status) noexcept {
    return status == MVL_E_CONFLICT || status == MVL_E_CLOCK_SKEW;
}

retry_environment handle_retry_environment(handle& h);

// What is left of the retry budget of the call run_with_retry runs on this thread (0 once spent);
// outside a call, `outside_call_ms`.
std::uint64_t retry_budget_left_ms(std::uint64_t outside_call_ms);

// Marks the attempt that run_with_retry runs on this thread as not repeatable; outside an
// attempt it does nothing.
void note_attempt_may_have_written() noexcept;
mvl_error_t run_with_retry(const retry_environment& env, const std::function<attempt_outcome()>& attempt);

}  // namespace mvl::api
