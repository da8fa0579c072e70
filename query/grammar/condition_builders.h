// Node builders of the condition grammar: one allocation per node; operands are copied in (their
// nodes shared), nothing is folded or rewritten.
#pragma once

#include <cstdint>
#include <utility>

#include "client/wire/find_request.h"
#include "query/tree/condition.h"

namespace mvl::query {

template <class Op>
v0::conditional_expression build_binary_condition(const v0::conditional_expression& left,
                                                  const v0::conditional_expression& right) {
    return make_binary_condition<Op>(left, right);
}

inline v0::conditional_expression build_not_condition(const v0::conditional_expression& operand) {
    return unary_condition_node<not_>(make_condition_node(operand, not_{}));
}

inline v0::conditional_expression build_negation_condition(const v0::conditional_expression& operand) {
    return unary_condition_node<negation>(make_condition_node(operand, negation{}));
}

// kind(argument), with no parameter.
inline v0::conditional_expression make_aggregation_condition(aggregation_type kind,
                                                             const v0::conditional_expression& argument) {
    aggregation_op op;
    op.kind = kind;
    return unary_condition_node<aggregation_op>(make_condition_node(argument, op));
}

// kind(argument, window): the window length as the one parameter.
inline v0::conditional_expression make_moving_aggregation_condition(
    aggregation_type kind, const v0::conditional_expression& argument, std::uint64_t window) {
    aggregation_op op;
    op.kind = kind;
    op.parameters.emplace_back(window);
    return unary_condition_node<aggregation_op>(make_condition_node(argument, op));
}

// The FIND(...) after IN: its conditions and RECURSIVE flag; the attached sets stay absent.
inline find make_find_operand(const find_request& request) {
    find value;
    value.request.conditions = request.conditions;
    value.request.recursive = request.recursive;
    return value;
}

}  // namespace mvl::query
