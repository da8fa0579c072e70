// mvl_query: the query runner run in each attempt of the retry policy.
#include "client/api/query_entry.h"
#include "query/runner/run_query.h"

extern "C" {

MVL_API mvl_error_t mvl_query(mvl_handle_t handle, const char* query, mvl_query_result_t** result) {
    // A retried attempt gives back what the one before registered: only the result handed out
    // stays tracked.
    const void* previous = nullptr;
    return mvl::api::query_entry_point(
        handle, query, result,
        [&](mvl::api::handle& h, std::string_view text, mvl_query_result_t** out) -> mvl_error_t {
            h.objects().release(previous);
            previous = nullptr;
            const mvl_error_t status = mvl::query::run_query(h, text.data(), text.data() + text.size(), out);
            previous = *out;
            return status;
        });
}

}  // extern "C"
