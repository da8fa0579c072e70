// The restriction phase of a SELECT over several tables: the nodes evaluate each restricted
// column's part of the WHERE, the residue of the cut combines those parts per table, and the
// rows each FROM table keeps become the environment's row selections, which the plain-column
// phase reads.
//
// - compute_restrictions(): 0 at once without column restriction. Otherwise three rounds:
//   1. every restricted column is evaluated on its own (by table, then column). Columns that
//      select no row still go on: a table the WHERE does not name, or names under a NOT, keeps
//      rows all the same.
//   2. each table with requested columns has its default restriction (the condition true)
//      evaluated once, over its first requested column: the table's shards and their rows within
//      the time ranges (the table's rows; every row of its shards for a table without this round).
//   3. each table keeps its rows where the and_ of the residue's projections onto it holds: a leaf
//      stands for its column's rows of round 1, a column without restriction for the table's
//      rows. A table without a part of its own keeps its rows. Without a residue (a plan that
//      did not cut its WHERE) a table keeps the rows all its restricted columns select. A residue
//      node other than and_, or_ and not_ is refused (kernel code 5, translated with the local
//      origin).
//   Shards without a selected row, then ranges without shards, are dropped; a table left with no
//   row gets no selection. The first failing evaluation is returned, the selections left as they
//   were.
// - Every evaluation runs over the statement's time ranges, with the table's shard size from the
//   table information (0 when it has none).
// The evaluator is a parameter so tests can stand in for the nodes; the default is the ring's
// condition evaluation. Calling thread.
#pragma once

#include <vector>

#include "client/api.h"
#include "query/execution/select_execution_view.h"
#include "query/execution/sub_condition_pre_evaluation.h"

namespace mvl::query {

mvl_error_t compute_restrictions(api::handle& client, const select_execution_view& view,
                                 statement_environment& environment);
mvl_error_t compute_restrictions(const select_execution_view& view, statement_environment& environment,
                                 const sub_condition_evaluator& evaluate);

}  // namespace mvl::query
