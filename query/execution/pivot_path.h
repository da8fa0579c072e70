// The PIVOT path of a SELECT: the late lookups (late_lookups.h), then the PIVOT step
// (pivot_step.h). The plain path runs it from the executor, the ASOF path before its alignment,
// so that the pivoted columns are aligned like any other.
// The steps' failures are exceptions: their texts become the statement's message and the status
// 0xE3000002, as the result builder would otherwise only log them; an allocation failure passes.
// Calling thread only.
#pragma once

#include "client/api.h"
#include "query/runner/query_context.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

mvl_error_t run_late_steps_then_pivot(statement_environment& environment, api::handle* client,
                                      query_context& context);

}  // namespace mvl::query
