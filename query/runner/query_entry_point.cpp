// mvl_query: the query runner run in each attempt of the retry policy.
#include "client/api/query_entry.h"
#include "query/runner/run_query.h"

namespace {

// One mvl_query call's runner, over every attempt of the retry policy. A retried attempt gives
// back what the one before registered: only the result handed out stays tracked.
struct query_runner {
    const void* previous = nullptr;

    mvl_error_t operator()(mvl::api::handle& h, std::string_view text, mvl_query_result_t** out) {
        h.objects().release(previous);
        previous = nullptr;
        const mvl_error_t status = mvl::query::run_query(h, text.data(), text.data() + text.size(), out);
        previous = *out;
        return status;
    }

    // A text refused before it runs is answered with the refusal's sentence.
    void refuse(mvl::api::handle& h, const mvl::api_exception& refusal, mvl_query_result_t** out) {
        h.objects().release(previous);
        previous = nullptr;
        mvl::query::hand_out_refusal(h, refusal.what(), out);
        previous = *out;
    }
};

}  // namespace

extern "C" {

MVL_API mvl_error_t mvl_query(mvl_handle_t handle, const char* query, mvl_query_result_t** result) {
    return mvl::api::query_entry_point(handle, query, result, query_runner{});
}

}  // extern "C"
