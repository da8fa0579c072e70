/*
 * Drives run_with_retry with scripted attempts, reconnections and a clock that moves only when
 * told to, so that pauses and budgets can be checked to the millisecond without waiting. The tests
 * take the conflict retries first, then the reconnection passes, then attempts that must not be
 * repeated, then the budget shared by nested policies. The last test alone uses the environment of
 * an opened handle, with its real clock and sleep.
 */
#include "client/api/retry_policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "client/api/handle_testing.h"

namespace {

using mvl::api::attempt_outcome;
using mvl::api::retry_environment;
using mvl::api::run_with_retry;

// A scripted run: attempts answer the listed statuses in turn (the last one again when the list
// runs out), the clock moves only when slept.
struct scripted {
    // Reconnections succeed unless a test lists other statuses. Neither list may be empty, because
    // the lookups below clamp to size() - 1.
    explicit scripted(std::vector<mvl_error_t> attempt_statuses,
                      std::vector<mvl_error_t> reconnection_statuses = {MVL_SUCCESS})
        : statuses(std::move(attempt_statuses)), reconnections(std::move(reconnection_statuses)) {}

    std::vector<mvl_error_t> statuses;
    std::vector<mvl_error_t> reconnections;
    // Far above the number of attempts in these tests, so attempts are repeatable unless a test
    // lowers it.
    std::size_t repeatable_attempts = 1000;  // attempts after these may have written rows
    std::int64_t now = 1'000'000'000;
    std::vector<std::int64_t> pauses_ms;
    int attempts = 0;
    int reconnects = 0;

    // The functions capture this, so the environment must not be used after the scripted object is
    // gone.
    retry_environment environment(std::uint64_t retry_ms, std::uint64_t reconnect_ms) {
        retry_environment env;
        env.retry_budget_ms = retry_ms;
        env.reconnection_budget_ms = reconnect_ms;
        env.now_ns = [this] { return now; };
        env.sleep_until_ns = [this](std::int64_t wake) {
            // Records the length of the pause before the clock jumps; after the assignment the
            // difference would be zero.
            pauses_ms.push_back((wake - now) / 1'000'000);
            now = wake;
        };
        // A fixed base makes the pauses exact multiples of 70 ms.
        env.draw_base_ms = [] { return std::uint64_t{70}; };
        env.reconnect = [this] {
            const auto i = static_cast<std::size_t>(reconnects++);
            return reconnections[std::min(i, reconnections.size() - 1)];
        };
        return env;
    }
    mvl_error_t run(std::uint64_t retry_ms, std::uint64_t reconnect_ms) {
        return run_with_retry(environment(retry_ms, reconnect_ms), [this] {
            const auto i = static_cast<std::size_t>(attempts++);
            // i is the index before the increment, so repeatable_attempts = 1 makes the first
            // attempt repeatable and the second not.
            return attempt_outcome{statuses[std::min(i, statuses.size() - 1)], i < repeatable_attempts};
        });
    }
};

TEST(RetryPolicy, ConflictRetries) {
    struct row {
        const char* what;
        std::vector<mvl_error_t> statuses;
        std::uint64_t budget_ms;
        mvl_error_t result;
        int attempts;
    };
    const row rows[] = {
        {"budget 0: one attempt", {MVL_E_CONFLICT, MVL_SUCCESS}, 0, MVL_E_CONFLICT, 1},
        {"conflict then success", {MVL_E_CONFLICT, MVL_SUCCESS}, 360'000, MVL_SUCCESS, 2},
        {"clock skew twice then success",
         {MVL_E_CLOCK_SKEW, MVL_E_CLOCK_SKEW, MVL_SUCCESS},
         1000,
         MVL_SUCCESS,
         3},
        {"another failure ends the retries",
         {MVL_E_CONFLICT, MVL_E_INVALID_ARGUMENT, MVL_SUCCESS},
         1000,
         MVL_E_INVALID_ARGUMENT,
         2},
        {"other statuses are not retried",
         {MVL_E_INVALID_ARGUMENT, MVL_SUCCESS},
         1000,
         MVL_E_INVALID_ARGUMENT,
         1},
        // Pauses of 70, 140, 210, 280 ms reach 700 ms after four of them.
        {"budget runs out", {MVL_E_CONFLICT}, 700, MVL_E_CONFLICT, 5},
    };
    for (const auto& r : rows) {
        scripted s{r.statuses};
        // A reconnection budget of 0 keeps the reconnection passes out of these rows.
        EXPECT_EQ(s.run(r.budget_ms, 0), r.result) << r.what;
        EXPECT_EQ(s.attempts, r.attempts) << r.what;
    }
}

TEST(RetryPolicy, PausesGrowByTheBase) {
    scripted s{{MVL_E_CONFLICT}};
    EXPECT_EQ(s.run(700, 0), MVL_E_CONFLICT);
    // The fourth pause starts at 420 ms, still under 700, and ends at exactly 700. The fifth
    // attempt then conflicts, and an elapsed time equal to the budget counts as exhausted, so
    // there is no fifth pause.
    EXPECT_EQ(s.pauses_ms, (std::vector<std::int64_t>{70, 140, 210, 280}));
}

TEST(RetryPolicy, ReconnectionPasses) {
    struct row {
        const char* what;
        std::vector<mvl_error_t> statuses;
        std::vector<mvl_error_t> reconnections;
        std::uint64_t reconnect_ms;
        mvl_error_t result;
        int attempts;
        int reconnects;
    };
    // Attempts include the first one, which needs no reconnection: three passes that all reconnect
    // give four attempts. When the only reconnection fails with a status of another origin, the
    // count stays at one.
    const row rows[] = {
        {"no reconnection budget", {MVL_E_TIMEOUT, MVL_SUCCESS}, {MVL_SUCCESS}, 0, MVL_E_TIMEOUT, 1, 0},
        {"at most three", {MVL_E_TIMEOUT}, {MVL_SUCCESS}, 1000, MVL_E_TIMEOUT, 4, 3},
        {"success ends them", {MVL_E_TIMEOUT, MVL_SUCCESS}, {MVL_SUCCESS}, 1000, MVL_SUCCESS, 2, 1},
        {"failed reconnection is the status",
         {MVL_E_TIMEOUT},
         {MVL_E_INTERNAL_LOCAL},
         1000,
         MVL_E_INTERNAL_LOCAL,
         1,
         1},
        {"failed reconnection of the connection origin goes on",
         {MVL_E_TIMEOUT, MVL_SUCCESS},
         {MVL_E_TIMEOUT, MVL_SUCCESS},
         1000,
         MVL_SUCCESS,
         2,
         2},
        {"a conflict after reconnecting is not retried",
         {MVL_E_TIMEOUT, MVL_E_CONFLICT, MVL_SUCCESS},
         {MVL_SUCCESS},
         1000,
         MVL_E_CONFLICT,
         2,
         1},
    };
    for (const auto& r : rows) {
        scripted s{r.statuses, r.reconnections};
        // A retry budget of 0 switches the conflict loop off, leaving only the reconnection
        // passes.
        EXPECT_EQ(s.run(0, r.reconnect_ms), r.result) << r.what;
        EXPECT_EQ(s.attempts, r.attempts) << r.what;
        EXPECT_EQ(s.reconnects, r.reconnects) << r.what;
    }
}

TEST(RetryPolicy, AnAttemptThatMayHaveWrittenIsNeverRepeated) {
    scripted conflict{{MVL_E_CONFLICT, MVL_SUCCESS}};
    // With 0, even the first attempt is not repeatable, so its status is returned before either
    // kind of retry is considered, although both budgets are non-zero.
    conflict.repeatable_attempts = 0;
    EXPECT_EQ(conflict.run(360'000, 1000), MVL_E_CONFLICT);
    EXPECT_EQ(conflict.attempts, 1);

    scripted lost{{MVL_E_TIMEOUT, MVL_SUCCESS}};
    lost.repeatable_attempts = 0;
    EXPECT_EQ(lost.run(360'000, 1000), MVL_E_TIMEOUT);
    EXPECT_EQ(lost.reconnects, 0);

    // The second attempt wrote rows and lost its connection: no reconnection pass repeats it.
    scripted later{{MVL_E_CONFLICT, MVL_E_TIMEOUT, MVL_SUCCESS}};
    // The first attempt conflicts and may be repeated; the second is the one that is not, so the
    // call returns from inside the conflict loop.
    later.repeatable_attempts = 1;
    EXPECT_EQ(later.run(360'000, 1000), MVL_E_TIMEOUT);
    EXPECT_EQ(later.attempts, 2);
    EXPECT_EQ(later.reconnects, 0);

    // Reconnected, the next attempt wrote rows and lost its connection again: no second pass.
    scripted reconnected{{MVL_E_TIMEOUT, MVL_E_TIMEOUT, MVL_SUCCESS}};
    // The retry budget is 0 here, so the second attempt comes from a reconnection pass and the
    // stop is the one inside that loop.
    reconnected.repeatable_attempts = 1;
    EXPECT_EQ(reconnected.run(0, 1000), MVL_E_TIMEOUT);
    EXPECT_EQ(reconnected.attempts, 2);
    EXPECT_EQ(reconnected.reconnects, 1);
}

// One budget per call, from the start of its first attempt: what the attempts themselves spend
// of it (a push resending refused messages, a retry policy run inside an attempt) is not given
// again to the retries after them.
TEST(RetryPolicy, OneBudgetPerCall) {
    struct row {
        const char* what;
        std::int64_t first_attempt_ms;  // the time the first attempt spends
        bool nested;                    // each attempt runs a retry policy of its own inside
        int attempts;                   // of the innermost attempt
        std::vector<std::int64_t> pauses_ms;
        std::vector<std::uint64_t> left_ms;  // the budget left, as each attempt starts
    };
    // In the second row 600 ms are gone before the first pause. Pausing 70 leaves 700 - 670 = 30,
    // which is not yet exhausted, so a pause of 140 follows and ends at 810 with 0 left. The third
    // attempt still runs, and is the last.
    const row rows[] = {
        {"the first attempt spends it all", 700, false, 1, {}, {700}},
        {"the first attempt spends most of it", 600, false, 3, {70, 140}, {700, 30, 0}},
        {"attempts that spend nothing", 0, false, 5, {70, 140, 210, 280}, {700, 630, 490, 280, 0}},
        {"a policy inside the attempt spends the call's budget",
         0,
         true,
         5,
         {70, 140, 210, 280},
         {700, 630, 490, 280, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scripted s{{MVL_E_CONFLICT}};
        const retry_environment env = s.environment(700, 0);
        std::vector<std::uint64_t> left;
        const std::function<attempt_outcome()> innermost = [&] {
            // 99 is the answer outside a call, so finding it in the list would mean that the
            // attempt did not see the running call.
            left.push_back(mvl::api::retry_budget_left_ms(99));
            // The increment happens in the test itself, so only the first attempt advances the
            // clock.
            if (s.attempts++ == 0) s.now += r.first_attempt_ms * 1'000'000;
            return attempt_outcome{MVL_E_CONFLICT};
        };
        int outer_attempts = 0;
        const mvl_error_t status = run_with_retry(env, [&] {
            ++outer_attempts;
            if (!r.nested) return innermost();
            // The inner policy returns its conflict as a repeatable outcome, so the outer one
            // would be free to retry; only the spent budget stops it.
            return attempt_outcome{run_with_retry(env, innermost)};
        });
        EXPECT_EQ(status, MVL_E_CONFLICT);
        EXPECT_EQ(s.attempts, r.attempts);
        // When nested, the inner policy uses up all 700 ms within the first outer attempt, which
        // leaves the outer loop nothing to spend.
        EXPECT_EQ(outer_attempts, r.nested ? 1 : r.attempts);
        EXPECT_EQ(s.pauses_ms, r.pauses_ms);
        EXPECT_EQ(left, r.left_ms);
    }
    // Outside a call the whole budget given is left; a call after another starts afresh.
    EXPECT_EQ(mvl::api::retry_budget_left_ms(1234), 1234u);
    scripted again{{MVL_E_CONFLICT}};
    EXPECT_EQ(again.run(700, 0), MVL_E_CONFLICT);
    // The same five attempts as a first call with this budget, so nothing spent earlier on this
    // thread carries over.
    EXPECT_EQ(again.attempts, 5);
}

TEST(RetryPolicy, HandleEnvironmentReadsTheBudgets) {
    mvl::api::testing::opened_handle h;
    const auto env = mvl::api::handle_retry_environment(h.object());
    EXPECT_EQ(env.retry_budget_ms, 360'000u);
    EXPECT_EQ(env.reconnection_budget_ms, 0u);
    // The draw may differ from one call to the next, so several are checked against the bounds and
    // not against a value.
    for (int i = 0; i < 20; ++i) {
        const auto base = env.draw_base_ms();
        EXPECT_GE(base, 50u);
        EXPECT_LE(base, 250u);
    }
    const auto before = env.now_ns();
    // A real sleep of 1 ms: the wake time and now_ns must be on the same clock for the comparison
    // to hold.
    env.sleep_until_ns(before + 1'000'000);
    EXPECT_GE(env.now_ns(), before + 1'000'000);
}

}  // namespace
