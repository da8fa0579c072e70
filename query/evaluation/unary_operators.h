// The unary operators of a condition other than NOT: cast, aggregation and negation. Each takes
// (result slot, node, operand), constructs one value in the slot and leaves the operand as it is.
//
// - Cast: a time point gives its int64 count from the epoch in the node's unit, a time column or
//   view an int64 column (kernels::cast_ts_col); everything else the null truth. A cast type
//   outside 1 to 4 throws MVL_E_INCOMPATIBLE_TYPE.
// - Aggregation: always the null truth (an aggregation has no value inside a condition).
// - Negation: null stays the null literal; bool inverted; int64 wrapping (INT64_MIN stays);
//   double sign flipped; a time point through mvl::timespec::negate (the null time point stays
//   null); numeric and time columns through their kernels; everything else the null truth.
#pragma once

#include "query/evaluation/condition_value.h"

namespace mvl::query {

value_slot& evaluate_cast_condition(value_slot& out, const unary_conditional_expression_operation<cast>& node,
                                    const condition_value& operand);
value_slot& evaluate_aggregation_condition(value_slot& out,
                                           const unary_conditional_expression_operation<aggregation_op>& node,
                                           const condition_value& operand);
value_slot& evaluate_negation_condition(value_slot& out,
                                        const unary_conditional_expression_operation<negation>& node,
                                        const condition_value& operand);

}  // namespace mvl::query
