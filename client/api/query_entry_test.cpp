/*
 * Runs the query entry point with small runners in place of a real one. Some tests go through the
 * whole entry point and read the status and message left on the handle. Others call the retry
 * layer directly, with an environment whose clock, sleep, random draw and reconnect are lambdas,
 * so that retries take no real time. The scripted runner returns statuses from a list and notes
 * the text and the state of the result pointer at each run.
 */
#include "client/api/query_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/api/api_exception.h"

namespace {

using mvl::api::handle;
using mvl::api::handle_settings;

struct query_result {
    int rows = 0;
};

// A runner answering the listed statuses in turn (the last one again), noting what it was given.
struct scripted_runner {
    std::vector<mvl_error_t> statuses{MVL_SUCCESS};
    query_result answer{3};
    std::vector<std::string> texts;
    std::vector<bool> result_was_null;

    mvl_error_t operator()(handle&, std::string_view text, query_result** result) {
        // The number of texts noted so far is this run's index, so it is read before the run adds
        // its own.
        const std::size_t i = texts.size();
        texts.emplace_back(text);
        // Has to be read before the answer is stored in the next statement, or it would show what
        // this run wrote rather than what it was given.
        result_was_null.push_back(*result == nullptr);
        *result = &answer;
        // Past the end of the list the last status repeats: a list of one status answers runs 0, 1
        // and 2 alike. The list must hold at least one status, as size() - 1 would wrap on an
        // empty one.
        return statuses[std::min(i, statuses.size() - 1)];
    }
};

TEST(QueryEntry, ArgumentChecksOfEachAttempt) {
    // One text exactly at the limit and one a single character over it, so that an off-by-one in
    // the length check shows up.
    const std::string longest(100000, 'x');
    const std::string too_long(100001, 'x');
    struct row {
        const char* what;
        const char* query;
        bool null_result;
        mvl_error_t status;
        const char* message;
        std::size_t runs;
    };
    // The second case is wrong in both arguments, and its message shows that the result pointer is
    // checked before the text.
    const row rows[] = {
        {"null result pointer", "SELECT 1", true, MVL_E_INVALID_ARGUMENT,
         "at mvl_query: Got NULL result output parameter", 0},
        {"the result pointer before the text", "", true, MVL_E_INVALID_ARGUMENT,
         "at mvl_query: Got NULL result output parameter", 0},
        {"empty text", "", false, MVL_E_INVALID_QUERY, "at mvl_query: The provided query is invalid.", 0},
        {"null text", nullptr, false, MVL_E_INVALID_ARGUMENT, "at mvl_query: Got NULL query", 0},
        {"too long", too_long.c_str(), false, MVL_E_ALIAS_TOO_LONG,
         "at mvl_query: Got too big query (max 100000 characters)", 0},
        {"longest", longest.c_str(), false, MVL_SUCCESS, "", 1},
        {"a query", "SELECT 1", false, MVL_SUCCESS, "", 1},
    };
    for (const auto& r : rows) {
        handle h;
        scripted_runner run;
        query_result earlier;
        // Starts at a real address, so that a pointer the call has cleared can be told from one it
        // never touched.
        query_result* result = &earlier;
        const mvl_error_t status =
            mvl::api::query_entry_point(h.to_c(), r.query, r.null_result ? nullptr : &result, run);
        EXPECT_EQ(status, r.status) << r.what;
        EXPECT_EQ(h.last_message(), r.message) << r.what;
        ASSERT_EQ(run.texts.size(), r.runs) << r.what;
        if (r.null_result) {
            // Here the call was given a null pointer instead of &result, so the local one must
            // keep its start value.
            EXPECT_EQ(result, &earlier) << r.what;
        } else if (r.runs == 0) {
            // The pointer is cleared before the text is checked, so a refused text leaves null
            // rather than the earlier result.
            EXPECT_EQ(result, nullptr) << r.what;
        } else {
            EXPECT_EQ(result, &run.answer) << r.what;
            EXPECT_EQ(run.texts[0], r.query) << r.what;
            EXPECT_TRUE(run.result_was_null[0]) << r.what;
        }
    }
}

TEST(QueryEntry, InvalidHandleRunsNothing) {
    scripted_runner run;
    query_result* result = nullptr;
    // The status comes from the handle check, which ends the call before the runner is reached.
    EXPECT_EQ(mvl::api::query_entry_point(nullptr, "SELECT 1", &result, run), MVL_E_INVALID_HANDLE);
    EXPECT_TRUE(run.texts.empty());
}

TEST(QueryEntry, ConflictsAreRetriedWithTheResultClearedEachTime) {
    struct row {
        const char* what;
        std::vector<mvl_error_t> statuses;
        std::uint64_t retry_budget_ms;
        mvl_error_t status;
        std::size_t runs;
    };
    const row rows[] = {
        {"budget 0: one attempt", {MVL_E_CONFLICT, MVL_SUCCESS}, 0, MVL_E_CONFLICT, 1},
        {"conflict then success", {MVL_E_CONFLICT, MVL_SUCCESS}, 360'000, MVL_SUCCESS, 2},
        {"clock skew, conflict, success",
         {MVL_E_CLOCK_SKEW, MVL_E_CONFLICT, MVL_SUCCESS},
         360'000,
         MVL_SUCCESS,
         3},
        {"another failure is returned", {MVL_E_INVALID_QUERY, MVL_SUCCESS}, 360'000, MVL_E_INVALID_QUERY, 1},
    };
    for (const auto& r : rows) {
        // Time moves only in the sleep below, which jumps to the wake time, so each noted pause is
        // exact.
        std::int64_t now = 0;
        std::vector<std::int64_t> pauses_ms;
        mvl::api::retry_environment env;
        env.retry_budget_ms = r.retry_budget_ms;
        env.now_ns = [&] { return now; };
        env.sleep_until_ns = [&](std::int64_t wake) {
            // Nanoseconds to milliseconds: a wake time 90'000'000 ns ahead is noted as 90.
            pauses_ms.push_back((wake - now) / 1'000'000);
            now = wake;
        };
        env.draw_base_ms = [] { return std::uint64_t{90}; };
        env.reconnect = [] { return MVL_SUCCESS; };

        handle h;
        scripted_runner run;
        run.statuses = r.statuses;
        query_result* result = nullptr;
        EXPECT_EQ(mvl::api::query_with_retry(env, h, "SELECT 1", &result, run), r.status) << r.what;
        ASSERT_EQ(run.texts.size(), r.runs) << r.what;
        // The runner stores its answer on each run, even one that returns a conflict, so a later
        // run sees null only because the attempt cleared the pointer again.
        EXPECT_EQ(run.result_was_null, std::vector<bool>(r.runs, true)) << r.what;
        std::vector<std::int64_t> expected_pauses;
        // The pause after the k-th run is k times the drawn base of 90: three runs give pauses of
        // 90 and 180 ms, a single run gives none.
        for (std::size_t k = 1; k < r.runs; ++k) expected_pauses.push_back(90 * static_cast<std::int64_t>(k));
        EXPECT_EQ(pauses_ms, expected_pauses) << r.what;
    }
}

TEST(QueryEntry, ConnectionFailureReconnectsOnlyWithABudget) {
    for (const std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{1000}}) {
        int reconnects = 0;
        mvl::api::retry_environment env;
        env.reconnection_budget_ms = budget;
        // The clock stays at 0 and the sleep returns at once, so no elapsed time on this clock can
        // use up the budget.
        env.now_ns = [] { return std::int64_t{0}; };
        env.sleep_until_ns = [](std::int64_t) {};
        env.draw_base_ms = [] { return std::uint64_t{50}; };
        env.reconnect = [&] {
            ++reconnects;
            return MVL_SUCCESS;
        };
        handle h;
        scripted_runner run;
        // As the only status in the list it is returned on each run, so reconnecting never helps
        // and the call has to give up by itself.
        run.statuses = {MVL_E_TIMEOUT};
        query_result* result = nullptr;
        EXPECT_EQ(mvl::api::query_with_retry(env, h, "SELECT 1", &result, run), MVL_E_TIMEOUT);
        // Each reconnect is followed by one more run: 3 reconnects make 4 runs, and with budget 0
        // the first run is the only one.
        EXPECT_EQ(reconnects, budget == 0 ? 0 : 3);
        EXPECT_EQ(run.texts.size(), budget == 0 ? 1u : 4u);
    }
}

TEST(QueryEntry, AThrownStatusEndsTheCall) {
    // The large budget leaves room for a retry, so the single run counted below is due to the
    // status being thrown and not returned.
    handle h(handle_settings{.retry_budget_ms = 360'000});
    int runs = 0;
    const auto throwing = [&](handle&, std::string_view, query_result**) -> mvl_error_t {
        ++runs;
        throw mvl::api_exception(MVL_E_CONFLICT, "conflict in the runner");
    };
    query_result* result = nullptr;
    EXPECT_EQ(mvl::api::query_entry_point(h.to_c(), "SELECT 1", &result, throwing), MVL_E_CONFLICT);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(h.last_message(), "at mvl_query: conflict in the runner");
}

}  // namespace

// A runner that records its own text for the status it returns (the market engines name the
// missing columns) keeps it; the wrapper's fixed text stands in only where the runner recorded
// nothing for that status in this call.
TEST(QueryEntry, ARunnersOwnTextForItsStatusIsKept) {
    struct row {
        const char* what;
        bool recorded_before;  // the handle already holds (status, "stale") from an earlier call
        mvl_error_t recorded;  // MVL_SUCCESS: the runner records nothing
        mvl_error_t returned;
        const char* message;
    };
    // A runner's text is kept when the call failed, something was recorded during it, and the
    // recorded status is the returned one. The first row meets all three; the others each miss at
    // least one.
    const row rows[] = {
        {"its own text", false, MVL_E_INVALID_ARGUMENT, MVL_E_INVALID_ARGUMENT,
         "at mvl_query: Missing required columns: funds."},
        {"a text for another status", false, MVL_E_NOT_IMPLEMENTED, MVL_E_INVALID_ARGUMENT,
         "at mvl_query: The argument is invalid."},
        {"nothing recorded", false, MVL_SUCCESS, MVL_E_INVALID_ARGUMENT,
         "at mvl_query: The argument is invalid."},
        {"an earlier call's text", true, MVL_SUCCESS, MVL_E_INVALID_ARGUMENT,
         "at mvl_query: The argument is invalid."},
        {"a success clears it", false, MVL_E_INVALID_ARGUMENT, MVL_SUCCESS, ""},
    };
    for (const auto& r : rows) {
        handle h;
        // Recorded under the very status the runner will return, so comparing statuses cannot tell
        // the old text from a new one; only the count of writes during the call can.
        if (r.recorded_before) h.set_last_error(r.returned, "stale");
        const auto runner = [&](handle& on, std::string_view, query_result**) {
            if (r.recorded != MVL_SUCCESS) on.set_last_error(r.recorded, "Missing required columns: funds.");
            return r.returned;
        };
        query_result* result = nullptr;
        EXPECT_EQ(mvl::api::query_entry_point(h.to_c(), "SELECT 1", &result, runner), r.returned) << r.what;
        EXPECT_EQ(h.last_status(), r.returned) << r.what;
        EXPECT_EQ(h.last_message(), r.message) << r.what;
    }
}
