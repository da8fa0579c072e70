// mvl_query's attempt and retry, with the query runner passed in.
//
// Each attempt checks its arguments again: a null result pointer throws 0xC2000018 (the caller's
// pointer is set to null otherwise), an empty text returns 0xC2000042, a null or too long text
// throws; then the runner runs the text on the handle and fills the caller's result pointer, and
// its status is the attempt's. A runner reports a conflict or clock skew by returning it: a thrown
// status ends the call without a retry.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "client/api.h"
#include "client/api/argument_checks.h"
#include "client/api/handle.h"
#include "client/api/invoke.h"
#include "client/api/retry_policy.h"

namespace mvl::api {

// The checked query text, or nothing for an empty one; throws for a null or too long text.
std::optional<std::string_view> check_query_text(const char* query);

// Run is called as run(handle&, std::string_view text, Result** result) -> mvl_error_t. A runner
// with a member refuse(handle&, const api_exception&, Result**) is told of a text refused before
// it runs (null, too long) and may answer it with a result that holds the refusal's sentence, as
// a failed statement's does; the refusal then goes on to the wrapper as before.
template <typename Result, typename Run>
mvl_error_t query_attempt(handle& h, const char* query, Result** result, Run& run) {
    check_output_parameter(result, "result");
    std::optional<std::string_view> text;
    try {
        text = check_query_text(query);
    } catch (const api_exception& refusal) {
        if constexpr (requires { run.refuse(h, refusal, result); }) run.refuse(h, refusal, result);
        throw;
    }
    if (!text) return MVL_E_INVALID_QUERY;
    return run(h, *text, result);
}

// Queries never write rows by themselves, so every attempt may be repeated.
template <typename Result, typename Run>
mvl_error_t query_with_retry(const retry_environment& env, handle& h, const char* query, Result** result,
                             Run&& run) {
    return run_with_retry(env, [&] { return attempt_outcome{query_attempt(h, query, result, run)}; });
}

// The whole entry point: the handle check, the wrapper under "mvl_query", the handle's retry policy.
// A failure the runner recorded itself during this call, under the status it returns (the market
// engines name the missing columns), keeps the runner's text; otherwise the status's fixed one.
template <typename Result, typename Run>
mvl_error_t query_entry_point(mvl_handle_t c_handle, const char* query, Result** result, Run&& run) noexcept {
    return invoke_with_handle("mvl_query", c_handle, [&]() -> recorded_status {
        handle& h = *handle::from_c(c_handle);
        const std::uint64_t before = h.last_error_writes();
        const mvl_error_t status = query_with_retry(handle_retry_environment(h), h, query, result, run);
        return {status,
                status != MVL_SUCCESS && h.last_error_writes() != before && h.last_status() == status};
    });
}

}  // namespace mvl::api
