// SELECT in the query runner: the planning chain, then the execution step of the SELECT kind.
//
// - prepare_select_requests(): binds the planned statement to its execution view (the context,
//   the join kind and look-back as planned, the statement's LIMIT and OFFSET); sends nothing.
// - run_select_requests(): the guarded core: the execute step over the view, into the
//   environment; its status is the step's.
// - run_select(): the SELECT kind on a given context: planning, then binding, the refresh
//   (OFFSET and LIMIT copied into the environment after it, statement type 1) and the core.
//   The result is built afterwards from the environment (finish_result()). The market
//   statements run their embedded SELECT through it.
// Calling thread only.
#pragma once

#include <optional>

#include "client/api.h"
#include "query/execution/select_execution_view.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_select.h"

namespace mvl::query {

inline constexpr std::uint32_t select_statement_type = 1;

struct select_request_set {
    std::optional<select_execution_view> view;
};

mvl_error_t prepare_select_requests(const ast::parsed_select& select, const query_context& context,
                                    select_request_set& set);
mvl_error_t run_select_requests(api::handle& h, const select_request_set& set,
                                statement_environment& environment);
mvl_error_t run_select(query_context& context, const ast::parsed_select& select);

}  // namespace mvl::query
