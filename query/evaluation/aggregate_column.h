// Client-side aggregation of one column: every row folded into one partial state, in storage
// order, and the state finalised into a one-row aggregated column.
//
// - fold_column(): one typed loop per accumulator kind and storage, updating the running state
//   in place (no state is built per row). Null rows (NaN, INT64_MIN, the null time) and blob and
//   string rows are skipped; a column of the null literal's type (-1) holds nothing to fold.
//   A count cell, a time point under a kind with no time-point rule (the sums, means, moments,
//   product, spread and changes), or any value under a kind without an accumulator
//   (moving_average and the other window and two-column functions) makes the state unaggregable.
// - The kinds' rules are those of the merge across nodes (aggregation_merge.h) applied one row at
//   a time, with two differences that keep values: a NaN that the arithmetic makes (inf - inf,
//   inf * 0) stays in the total instead of stepping aside for the next value, and the exact int64
//   total never takes the other side's; distinct maps grow in place.
// - aggregate_column(): a new column of kind word 3 carrying the code, holding the finalised
//   value at the state's own time (the selected row's for the point kinds, else the null time)
//   with the state beside it, or no row when the state finalises to nothing. An unaggregable
//   state, or a code without a finaliser, throws the finaliser's status translated (operation
//   origin) as api_exception, and no column is made.
// Pure functions of their input; the input column is only read.
#pragma once

#include <memory>

#include "client/wire/aggregation_state.h"
#include "client/wire/aggregation_type.h"
#include "query/planner/timestamped_column.h"

namespace mvl::query {

aggregation_state fold_column(const timestamped_column& column, aggregation_type code);

std::shared_ptr<timestamped_column> aggregate_column(const timestamped_column& column, aggregation_type code);

}  // namespace mvl::query
