// The request-execution step of a SELECT: five phases in a fixed order that send the statement's
// requests and gather what the nodes return into the statement environment.
//
// - restricted: the WHERE depends on the rows (truth 3) or there is a RESTRICT TO; unrestricted:
//   the WHERE is true (1) without RESTRICT TO. A WHERE that is false or unplanned (2, 4) without
//   RESTRICT TO is neither, and reaches none of phases 1, 2, 4 and 5.
// - Each phase starts only while the status is not an error; a phase that applies replaces the
//   status with its outcome, one that does not leaves it. An incoming error runs nothing.
//   1 restriction: restricted, not ASOF, FROM tables not exactly one; token set and a table:
//     the restriction phase, else 0xE3000002.
//   2 joined selection: decided by its own condition on the working record (client, view,
//     environment, an empty interval list released when the phase ends); readiness, then the
//     selection.
//   3 extraction: decided by the extraction's own condition on a workspace built from the view
//     (destroyed on every path); readiness (the token set, else 0xE3000002), then the extraction.
//   4 plain columns: restricted, no GROUP BY column (or one the client groups by, not ASOF),
//     FROM tables not exactly one, items without one shared qualifier; token set and a table:
//     the plain-column phase, else 0xE3000002.
//   5 per-shard: restricted and (ASOF, or exactly one FROM table, or one shared qualifier); no
//     token 0xE3000002; one table whose items do not share a qualifier, not ASOF, 0xC2000042
//     with nothing sent; else the request phase over the plan built from the context.
// - The step adds no message of its own and catches nothing: the runner's guard turns an
//   exception into a status. Client, view and environment come back unchanged.
// - select_step_phases: the sub-steps, so a test can record which run; select_step_defaults()
//   are the real ones; a phase whose functions are left empty never applies.
// Calling thread; the phases' own pools are joined before each returns.
#pragma once

#include <functional>

#include "client/api.h"
#include "query/execution/result_extraction.h"
#include "query/execution/select_execution_view.h"
#include "query/execution/select_requests.h"

namespace mvl::query {

using environment_phase =
    std::function<mvl_error_t(api::handle&, const select_execution_view&, statement_environment&)>;

struct joined_selection_phase {
    std::function<bool(const selection_work&)> applies;
    std::function<mvl_error_t(const selection_work&)> ready;
    std::function<mvl_error_t(selection_work&)> select;
};

struct extraction_phase {
    std::function<bool(const extraction_workspace&)> applies;
    std::function<mvl_error_t(const select_execution_view&)> ready;
    std::function<mvl_error_t(extraction_workspace&)> extract;
};

struct select_step_phases {
    environment_phase restrictions;
    joined_selection_phase joined;
    extraction_phase extraction;
    environment_phase plain_columns;
    environment_phase per_shard;
};

select_step_phases select_step_defaults();

execution_chain execute_select_requests(execution_chain chain);
execution_chain execute_select_requests(execution_chain chain, const select_step_phases& phases);

// The number of FROM tables the step counts.
std::size_t from_table_count(const select_execution_view& view) noexcept;

// The extraction's reading of the view; `selected` is the environment's list when it has one.
extraction_view make_extraction_view(const select_execution_view& view);

// The request phase's plan from the context: column requests per table, GROUP BY, condition,
// time ranges, LIMIT, OFFSET and ORDER BY.
select_plan make_select_plan(const select_execution_view& view, const statement_environment& environment);

// The transaction check of phases 2 and 3: 0 when the token is set, else 0xE3000002.
mvl_error_t transaction_ready(const select_execution_view& view) noexcept;

// The per-shard phase's default: the plan built from the context, then send_select_requests().
mvl_error_t send_planned_select_requests(api::handle& client, const select_execution_view& view,
                                         statement_environment& environment);

}  // namespace mvl::query
