// The aggregation node of a value expression whose operand is not a plain column (an aggregation
// over a plain column is the column the nodes computed, column_references.h).
//
// - Every element of the operand's value is aggregated on its own: constants and bound columns
//   through aggregate_column(), keeping their table and kind; placeholders, sub-selects and a
//   bound element without a column (a qualified reference that found nothing) pass through
//   without a column.
// - With the evaluator's merge_tables set the elements fold into one: the last element is the
//   start and the others merge into it from the first on (merge_aggregated_columns, by time when
//   merge_by_timestamp is set); tables combine by combine_table_names(), and once two different
//   tables met the result has no table. Elements without a column take no part in the merge
//   (table included). An operand without elements stays empty.
// - An aggregation whose state depends on the order of the rows (sum_of_abs_changes,
//   adjacent_count) merged without merge_by_timestamp folds the rows of every table at once, in
//   time order, where their types agree: per-table states overlap in time.
// Throws what aggregate_column() and the merge throw.
#pragma once

#include "client/wire/aggregation_type.h"
#include "query/evaluation/expression_execution.h"

namespace mvl::query {

evaluated_value evaluate_aggregation_node(const expression_evaluator& evaluator, aggregation_type code,
                                          const evaluated_value& operand);

}  // namespace mvl::query
