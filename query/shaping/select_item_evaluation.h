// The last evaluation step of a SELECT without ASOF join or aggregations left to finish: every
// selected entry's expression run over the statement's columns, each resulting column filed
// under the table it belongs to (table_filing.h).
//
// - An entry at the position of an earlier one with the same qualified text is not evaluated
//   again: its column would give every row a second time.
// - Tables merge (one element for an aggregation over several tables) when the GROUP BY has no
//   columns and does not group by "$table"; merged rows pair by time when it has a duration.
// - The first entry that fails ends the step with its status (a thrown status as it is, any
//   other exception as 0xE3000002, see expression_execution.h); nothing is logged here.
// Calling thread only.
#pragma once

#include <list>

#include "query/evaluation/expression_execution.h"
#include "query/shaping/table_filing.h"
#include "query/tree/selected_entry.h"

namespace mvl::query {

// Either the status of the first failing entry or the filed columns.
using select_outcome = status_or<evaluated_tables>;

select_outcome evaluate_per_table(statement_environment& environment, api::handle* client,
                                  const column_request_table& columns, const table_name_map& table_names,
                                  const std::list<selected_entry>& entries, const group_by_shape& group_by,
                                  bool group_by_table, const client::transaction_token* token = nullptr);

}  // namespace mvl::query
