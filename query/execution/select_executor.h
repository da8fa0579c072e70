// The evaluation of one planned SELECT over what its requests brought back: which paths run, in
// which order, and the per-table columns it yields.
//
// execute_select(), the first step that decides ends it:
//   1. no select list or output names, or a WHERE (for an ASOF join its PREWHERE) that is
//      constantly false: an empty, successful outcome, and no path runs;
//   2. no PIVOT and no select items or output names: empty and successful as well;
//   3. RESTRICT TO: the cross-table pruning (restrict_deduplication.h); an error ends the call;
//   4. an ASOF join (kinds 4 to 7) runs its own path, which also runs the late lookup and PIVOT
//      steps; otherwise a PIVOT runs the late steps here; an error ends the call;
//   5. aggregations left to the client: the aggregation path; an error ends the call;
//   6. the per-table evaluation of the select items (select_item_evaluation.h).
// A non-zero status without severity bits lets the call go on. Exceptions of the paths pass.
// The ASOF path is asof_join_execution.h (a PIVOT inside it answers 0xF3000011), the client-side
// aggregation aggregation_execution.h, the late lookups and the PIVOT late_lookups.h and
// pivot_step.h. A failure of the late lookups or the PIVOT (an exception) ends the call with
// 0xE3000002, its text the statement's message.
// select_paths: the steps 3 to 5, so that a test can record which run; select_paths_defaults()
// are the real ones.
// Calling thread only; the paths change the environment's columns in place.
#pragma once

#include <functional>

#include "client/api.h"
#include "query/runner/query_context.h"
#include "query/shaping/select_item_evaluation.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

using select_path = std::function<mvl_error_t(statement_environment&, api::handle*, query_context&)>;

struct select_paths {
    select_path prune;
    select_path asof_join;
    select_path late_steps;
    select_path aggregation;
};

select_paths select_paths_defaults();

select_outcome execute_select(statement_environment& environment, api::handle* client,
                              query_context& context);
select_outcome execute_select(statement_environment& environment, api::handle* client, query_context& context,
                              const select_paths& paths);

mvl_error_t execute_aggregation(statement_environment& environment, api::handle* client,
                                query_context& context);

}  // namespace mvl::query
