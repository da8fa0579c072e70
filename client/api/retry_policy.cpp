/*
 * Runs an attempt, repeats it on conflicts while the call's budget lasts, then reconnects and
 * tries again on connection failures. Two thread-local pointers let code deep inside an attempt
 * take part without extra parameters: current_call shares the budget, attempt_wrote reports a
 * possible write. Both point at objects on the stack of run_with_retry or run_attempt, so scope
 * objects reset them before those frames end. They are seen only on the thread that runs the
 * attempt.
 */
#include "client/api/retry_policy.h"

#include <chrono>
#include <thread>
#include <utility>

#include "client/api/status.h"

namespace mvl::api {
namespace {

// Counts passes, so a failed reconnection uses one up as well.
constexpr int max_reconnections = 3;

// The flag of the attempt running on this thread, null between attempts.
thread_local bool* attempt_wrote = nullptr;

// The call whose retry budget the thread spends: the outermost run_with_retry running on it.
struct call_budget {
    std::int64_t start_ns = 0;
    std::uint64_t budget_ms = 0;
    const retry_environment* env = nullptr;
};
thread_local const call_budget* current_call = nullptr;

// Makes the call of `env` the thread's current one, unless a call is running already (a retry
// policy run inside an attempt spends the call's budget, not a fresh one).
class call_scope {
public:
    explicit call_scope(const retry_environment& env) {
        // A nested scope leaves owner_ false, so its destructor does not clear the outer call's
        // pointer.
        if (current_call != nullptr) return;
        budget_ = {env.now_ns(), env.retry_budget_ms, &env};
        current_call = &budget_;
        owner_ = true;
    }
    // current_call holds the address of budget_, which a copy would not share.
    call_scope(const call_scope&) = delete;
    call_scope& operator=(const call_scope&) = delete;
    ~call_scope() {
        if (owner_) current_call = nullptr;
    }

private:
    call_budget budget_;
    bool owner_ = false;
};

attempt_outcome run_attempt(const std::function<attempt_outcome()>& attempt) {
    bool wrote = false;
    // The destructor restores the outer attempt's flag even when the attempt throws; otherwise
    // attempt_wrote would point at a dead local.
    struct scope {
        bool* outer;
        ~scope() { attempt_wrote = outer; }
    } restore{std::exchange(attempt_wrote, &wrote)};
    attempt_outcome outcome = attempt();
    // Only ever lowers repeatable: an attempt that reported false itself stays that way.
    if (wrote && !outcome.resends_only_refused) outcome.repeatable = false;
    return outcome;
}

bool is_connection_failure(mvl_error_t status) noexcept {
    return origin_of(status) == MVL_ORIGIN_CONNECTION;
}

}  // namespace

retry_backoff::retry_backoff(const retry_environment& env)
    : start_ns(current_call != nullptr ? current_call->start_ns : env.now_ns()),
      budget_ms(current_call != nullptr ? current_call->budget_ms : env.retry_budget_ms),
      base_delay_ms(static_cast<std::int64_t>(env.draw_base_ms())),
      current_delay_ms(base_delay_ms) {}

bool retry_backoff::exhausted(std::int64_t now_ns) const noexcept {
    const auto elapsed = static_cast<std::uint64_t>(now_ns - start_ns);
    // A clock reading before the start would turn into a huge unsigned value, so the first
    // comparison keeps it from counting as exhausted.
    return now_ns >= start_ns && elapsed >= budget_ms * 1'000'000u;
}

std::int64_t retry_backoff::next_wake_ns(std::int64_t now_ns) noexcept {
    const std::int64_t wake = now_ns + current_delay_ms * 1'000'000;
    current_delay_ms += base_delay_ms;
    return wake;
}

retry_environment handle_retry_environment(handle& h) {
    retry_environment env;
    env.retry_budget_ms = h.retry_budget_ms();
    env.reconnection_budget_ms = h.reconnection_budget_ms();
    env.now_ns = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    env.sleep_until_ns = [](std::int64_t wake) {
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wake)));
    };
    // The lambdas hold h by reference, so the environment must not outlive the handle.
    env.draw_base_ms = [&h] { return h.draw_pause_ms(); };
    env.reconnect = [&h] { return h.reconnect(); };
    return env;
}

std::uint64_t retry_budget_left_ms(std::uint64_t outside_call_ms) {
    if (current_call == nullptr) return outside_call_ms;
    const std::int64_t elapsed_ns = current_call->env->now_ns() - current_call->start_ns;
    const std::uint64_t elapsed_ms =
        elapsed_ns <= 0 ? 0 : static_cast<std::uint64_t>(elapsed_ns) / 1'000'000u;
    // The comparison prevents unsigned wraparound. With a budget of 700 and 600.9 ms elapsed, the
    // division drops the fraction and 100 is left.
    return elapsed_ms >= current_call->budget_ms ? 0 : current_call->budget_ms - elapsed_ms;
}

void note_attempt_may_have_written() noexcept {
    if (attempt_wrote != nullptr) *attempt_wrote = true;
}

mvl_error_t run_with_retry(const retry_environment& env, const std::function<attempt_outcome()>& attempt) {
    const call_scope call(env);
    attempt_outcome last = run_attempt(attempt);
    if (!last.repeatable) return last.status;
    if (is_retryable_conflict(last.status) && env.retry_budget_ms != 0) {
        retry_backoff backoff(env);
        for (;;) {
            const std::int64_t now = env.now_ns();
            // The budget is tested before a pause, not against its end. With a base of 70 and a
            // budget of 500, the pause starting at 420 ms still runs to 700 ms.
            if (backoff.exhausted(now) || !is_retryable_conflict(last.status)) break;
            env.sleep_until_ns(backoff.next_wake_ns(now));
            last = run_attempt(attempt);
            if (!last.repeatable) return last.status;
        }
    }
    if (env.reconnection_budget_ms == 0) return last.status;
    for (int pass = 0; pass < max_reconnections && is_connection_failure(last.status); ++pass) {
        const mvl_error_t reconnected = env.reconnect();
        // The loop condition then judges the reconnection's status: another connection failure
        // allows the next pass, anything else ends the call.
        if (is_failure(reconnected)) {
            last.status = reconnected;
            continue;
        }
        last = run_attempt(attempt);
        if (!last.repeatable) break;
    }
    return last.status;
}

}  // namespace mvl::api
