// The operator and statistic nodes of value expressions, over their operands' evaluated values
// (left, right, as the walk in expression_execution.cpp hands them over).
//
// - Binary nodes pair the elements of both operands: equal sizes pair in order, a one-element
//   operand is broadcast; other sizes log "Got invalid expression at '{}'" (the node as qualified
//   query text) and fail with 0xC2000042. One element against none gives an empty value.
// - A "$timestamp" or "$table" placeholder meeting a column is evaluated again with that column
//   as its partner (so $table || s shows each table's own name); meeting anything else it stays
//   (on the left), or wins over a constant or sub-select on the left.
// - Pair step: table combine_table_names(l, r); kind the right one's when the left is a constant,
//   else the left one's; column apply_binary_operator (a missing column computes as empty), range
//   by range over rows per range (apply_by_range()).
// - Negation negates constants and columns (range by range too), placeholders pass without a
//   column.
// - covariance and correlation take exactly one element with a column per operand (else the
//   same log line and 0xC2000042), read each column as doubles (column_to_doubles) and give one
//   element: kind word 3, type double, one row at the null time, aggregation 30 or 31 and its
//   state row (a double point of count 1).
#pragma once

#include <vector>

#include "client/wire/aggregation_type.h"
#include "query/evaluation/expression_execution.h"

namespace mvl::query {

// Op is one of plus, minus, times, divide, modulus, bitwise_and and concat; `node` the binary
// node of that operator. The left value's columns may be used up (it is the walk's own).
template <class Op>
evaluated_value evaluate_binary_node(const expression_evaluator& evaluator, const expression& node,
                                     evaluated_value& left, const evaluated_value& right);

evaluated_value evaluate_negation_node(const evaluated_value& operand);

// Op is covariance or correlation.
template <class Op>
evaluated_value evaluate_statistic_node(const expression& node, const evaluated_value& left,
                                        const evaluated_value& right);

// One double per row: int64 converted (INT64_MIN included, as a number), doubles copied, bytes
// as the XXH3 hash of their bytes, time points as seconds x 1e9 + nanoseconds.
std::vector<double> column_to_doubles(const timestamped_column& column);

std::shared_ptr<timestamped_column> make_statistic_column(aggregation_type code, double value);

}  // namespace mvl::query
