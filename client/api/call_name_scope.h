// mvl::api::call_name_scope: names a C interface call on the calling thread's call-name stack
// (the runtime's thread error context) for as long as the call runs.
//
// Push drops names left past the depth by an earlier exception, then appends; pop lowers the depth
// and removes the name only when no exception is in flight, so that whoever catches one still sees
// the whole chain down to the call that failed. Per thread, no locking.
#pragma once

#include "runtime/errors/thread_error_context.h"

namespace mvl::api {

using call_name_scope = mvl::sys::call_name_scope;

inline mvl::sys::call_context& thread_call_names() noexcept {
    return mvl::sys::thread_error_context();
}

}  // namespace mvl::api
