// The sub-selects of a selection checked against the outer query's tables: each is one
// aggregation over one column of one table, over a range whose column bounds are TIMESTAMP
// columns of the outer query. Only messages change.
//
// - A sub-select anywhere but at the top of a selected expression: "Arithmetics are not supported
//   with subqueries." (0xF3000011).
// - The sub-select: an aggregation (0xC2000042), its column's qualifier naming its table and its
//   table known (0xB1000008), no special column (0xC2000042), the column in the table
//   (0xB1000039), an aggregation the column type takes (0xB1000022) and not a SYMBOL column
//   (0xF3000011).
// - A column bound: qualified (0xC2000042), through the FROM aliases to a known table
//   (0xB1000008); "$timestamp" passes, another special column is refused (0xC2000042); the column
//   exists (0xB1000039) and is a TIMESTAMP (0xC2000042).
// The first error ends the step. Calling thread only.
#pragma once

#include "client/api.h"
#include "query/tree/expression.h"

namespace mvl::query {

struct query_context;

mvl_error_t check_sub_select(query_context& context, const sub_select& s);
mvl_error_t check_subqueries(query_context& context);

}  // namespace mvl::query
