// The table of every selected column: over several tables a query may name a column without
// its table; this step replaces such an entry by one copy per FROM table that has all of its
// unqualified columns, each copy qualified with that table, so that later steps and the per-shard
// requests see qualified references only.
//
// - An entry already resolved (every reference qualified, or a "$" column other than "$key")
//   stays as it is.
// - Over several tables without GROUP BY $table: a transformation over an unqualified column is
//   refused ("Unsupported aggregation of transformations ('{}').", 0xF3000011), and an ordinary
//   aggregation over an unqualified column stays unqualified unless the query pivots.
// - covariance and correlation need both operands resolved ("The expression must be fully
//   qualified: {}", 0xC2000018), also over one table.
// - The copies go where the entry was, in table-name order, with its position and hidden flag;
//   an alias becomes "table.alias". No table has the columns: "Could not find column '{}'." with
//   the alias or the printed expression (0xB1000039).
// - A table whose slot in the context's table set is non-zero resolves nothing.
// The first refused entry ends the step; entries before it keep their copies.
// Calling thread only.
#pragma once

#include <vector>

#include "client/api.h"
#include "query/planner/table_info.h"
#include "query/tree/parsed_select.h"

namespace mvl::query {

struct query_context;

// The fetched FROM tables (not those only a sub-select reads) whose slot is free, in name order.
std::vector<const table_info*> resolving_tables(const query_context& context);

mvl_error_t resolve_selected_columns(const ast::parsed_select& select, query_context& context);

}  // namespace mvl::query
