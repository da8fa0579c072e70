// HAVING over the finished rows of a result table (after the row builders, before ORDER BY).
//
// filter_rows_having() keeps, in their order, the rows for which the condition is true. A
// condition whose truth is known without rows keeps every row (true) or none (false, NULL)
// without reading one. Otherwise each row binds its own copy of the condition: a reference names
// the first result column of that output name, takes the row's cell as a literal
// (row_conditions.h) and NaN when no column has the name; the condition evaluator then decides
// the copy, as it decides a WHERE over stored rows (a NULL cell IS NULL), and false, NULL and any
// value without a truth drop the row. Errors of the evaluation (thrown status codes) leave the
// result as it was.
// Calling thread.
#pragma once

#include "query/shaping/query_result.h"
#include "query/tree/condition.h"

namespace mvl::query {

void filter_rows_having(query_result& result, v0::conditional_expression condition);

}  // namespace mvl::query
