// The restriction phase of a SELECT over several tables: the nodes evaluate each restricted
// column's part of the WHERE, and the rows each FROM table keeps become the environment's row
// selections, which the plain-column phase reads.
//
// - compute_restrictions(): 0 at once without column restriction. Otherwise the restrictions
//   are evaluated in rounds: round k asks every table its k-th restricted column (in column
//   order), and from the second round on a table keeps only the rows every round selected.
//   When no table keeps a row the selections are left empty (0): the condition selects
//   nothing. Otherwise the selections are finished (shards without a selected row, then ranges
//   without shards, dropped) and stored. The first failing evaluation is returned, the
//   selections left as they were.
// - restriction_rounds(): the rounds as tables of the pre-evaluation, over the statement's time
//   ranges, each table's shard size from the table information (0 when it has none).
// The evaluator is a parameter so tests can stand in for the nodes; the default is the ring's
// condition evaluation. Calling thread.
#pragma once

#include <vector>

#include "client/api.h"
#include "query/execution/select_execution_view.h"
#include "query/execution/sub_condition_pre_evaluation.h"

namespace mvl::query {

std::vector<std::vector<sub_condition_table>> restriction_rounds(const query_context& context);

mvl_error_t compute_restrictions(api::handle& client, const select_execution_view& view,
                                 statement_environment& environment);
mvl_error_t compute_restrictions(const select_execution_view& view, statement_environment& environment,
                                 const sub_condition_evaluator& evaluate);

}  // namespace mvl::query
