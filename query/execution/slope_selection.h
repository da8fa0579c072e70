// The first-column stage of the slope aggregation (kind 34): the slope of a double or int64
// column (x) against a second column of the same table (y), named by the request's one text
// argument.
//
// - The argument is checked before anything is read: not exactly one text argument is
//   0xE3000002. The second column's type comes from the table information (a column the table
//   does not have is 0xB1000039); neither double nor int64 is 0xB1000022.
// - The first column is read over the phase's intervals; a failing read is returned as it is.
//   Then the second-column stage (column_selection.h) reads the second column once and fits.
// - The first column's points are given back to the handle on every path once read.
// Pool threads, one task per column.
#pragma once

#include "client/api.h"
#include "client/wire/column_request_key.h"
#include "query/execution/select_execution_view.h"
#include "query/planner/table_info.h"
#include "query/planner/timestamped_column.h"

namespace mvl::query {

mvl_error_t select_column_slope(selection_work& work, timestamped_column& result,
                                const column_request_key& request, const column_info& description);

}  // namespace mvl::query
