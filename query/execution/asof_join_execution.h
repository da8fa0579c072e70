// The ASOF JOIN path of a SELECT, run by the executor (select_executor.h) once the nodes' columns
// are in the environment:
//   1. a PREWHERE that depends on the rows left planning without timelines: they are recomputed
//      from the received columns into a copy of the plan (asof_alignment.h), which lives for this
//      call only; the context's plan stays as planned; otherwise the planned timelines, read as
//      distinct times, repeat a time as often as the side's received columns hold rows there;
//   2. a PIVOT column: the late lookup and PIVOT steps (pivot_path.h), before anything is
//      aligned, so that the pivoted columns are aligned onto the merged timelines;
//   3. the alignment of every column onto its side's timeline (asof_alignment.h);
//   4. a WHERE that depends on the rows: the joined rows filtered by it (joined_row_filter.h).
// The first error status is returned; columns already aligned stay aligned. A non-zero status
// without severity bits counts as success and 0 is returned.
// Calling thread; the environment's columns and the context's selected entries (the unqualified
// merge) change in place.
#pragma once

#include "client/api.h"
#include "query/runner/query_context.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

mvl_error_t execute_asof_join(statement_environment& environment, api::handle* client,
                              query_context& context);

}  // namespace mvl::query
