// What the SELECT execute step and its phases read and write.
//
// - select_execution_view: the statement's plan as the runner hands it to execution: the query
//   context (token, truths, time ranges, GROUP BY, ORDER BY, column requests, tables, the
//   planned restrictions) and what comes from the parsed select (join kind, look-back, LIMIT and
//   OFFSET, 0 when absent).
// - execution_chain: the record the runner passes to the execute step and gets back, with the
//   status replaced by the outcome.
// - selection_work: the working record of the joined-selection phase; `intervals` are the time
//   ranges cut by the GROUP BY duration, filled by the phase.
// The view, handle and environment outlive the step; the phases write only the environment.
#pragma once

#include <cstdint>
#include <vector>

#include "client/api.h"
#include "query/runner/query_context.h"
#include "query/tree/join_kinds.h"
#include "runtime/time/calendar.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

struct select_execution_view {
    const query_context& context;
    join_type join_kind = join_type::none;
    time::duration lookback{};
    std::uint64_t limit = 0;
    std::uint64_t offset = 0;
};

struct execution_chain {
    mvl_error_t status = MVL_SUCCESS;
    api::handle* client = nullptr;
    const select_execution_view* view = nullptr;
    statement_environment* environment = nullptr;
};

struct selection_work {
    api::handle& client;
    const select_execution_view& view;
    statement_environment& environment;
    std::vector<time::interval> intervals;
};

}  // namespace mvl::query
