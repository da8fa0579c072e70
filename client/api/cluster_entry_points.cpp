// The C entry points that send work to the cluster, each inside the retry policy.
#include "client/api/argument_checks.h"
#include "client/api/exp_batch_push.h"
#include "client/api/handle.h"
#include "client/api/invoke.h"
#include "client/api/retry_policy.h"
#include "client/requests/tag_attachment.h"

extern "C" {

// The outer wrapper receives the call's name and handle, and the inner lambda is one attempt under
// the retry policy. Both keys are made inside the attempt, so the caller's strings must stay
// readable until the call returns.
MVL_API mvl_error_t mvl_attach_tag(mvl_handle_t handle, const char* alias, const char* tag) {
    return mvl::api::invoke_with_handle("mvl_attach_tag", handle, [&]() -> mvl_error_t {
        auto& h = *mvl::api::handle::from_c(handle);
        return mvl::api::run_with_retry(mvl::api::handle_retry_environment(h), [&] {
            const auto entry = mvl::api::make_entry_key(alias, "alias");
            const auto tag_key = mvl::api::make_entry_key(tag, "tag");
            return mvl::api::attempt_outcome{mvl::client::attach_tag(h, entry, tag_key)};
        });
    });
}

// Same layering as mvl_attach_tag. Everything is captured by reference or passed as the caller's
// pointers, so the tables must stay unchanged for as long as attempts can run.
MVL_API mvl_error_t mvl_exp_batch_push(mvl_handle_t handle, mvl_exp_batch_push_mode_t mode,
                                       const mvl_exp_batch_push_table* tables,
                                       const mvl_exp_batch_push_table_schema** table_schemas, size_t count) {
    return mvl::api::invoke_with_handle("mvl_exp_batch_push", handle, [&]() -> mvl_error_t {
        auto& h = *mvl::api::handle::from_c(handle);
        return mvl::api::run_with_retry(mvl::api::handle_retry_environment(h), [&] {
            // Comes before the attempt, which receives the same pointer and count.
            mvl::api::check_array(tables, count, "tables");
            // The mode goes on as a plain number; its range is not tested here.
            return mvl::api::exp_batch_push_attempt(h, static_cast<std::uint32_t>(mode), tables, count,
                                                    table_schemas);
        });
    });
}

}  // extern "C"
