// Test support: sub-condition trees spelled as nested calls.
#pragma once

#include <utility>

#include "query/planner/sub_condition.h"

namespace mvl::query::testing {

template <class Op>
sub_conditional_expression bin(sub_conditional_expression l, sub_conditional_expression r) {
    return make_sub_condition_node(std::move(l), std::move(r), Op{});
}
inline sub_conditional_expression negate(sub_conditional_expression operand) {
    return unary_sub_node<not_>(make_sub_condition_node(std::move(operand), not_{}));
}

}  // namespace mvl::query::testing
