// The dispatchers of the binary operators of a condition: each selects, by the right operand's
// alternative, one of 20 switches (its constexpr cell table), and the switch selects by the left
// operand's alternative what computes the result. Cells that an operator does not support give
// the null truth (make_null_result); the cells not built yet answer MVL_E_NOT_IMPLEMENTED,
// thrown as an mvl_error_t, with the slot left empty.
//
// The operator objects carry no data: a switch that needs its operator has it as a template
// parameter. Both operands are read only and must outlive the call; the result is constructed
// in the caller's slot. The match dispatchers serve the case-insensitive operators too (the
// pattern literal knows its case option).
#pragma once

#include <array>
#include <cstddef>

#include "query/evaluation/condition_value.h"

namespace mvl::query {

struct node_binding {
    const condition_value& left;
};

struct operand_binding {
    const node_binding& node;
    const condition_value& right;
};

using condition_switch = value_slot& (*)(value_slot&, const operand_binding&, const condition_value& left);
using condition_dispatcher = value_slot& (*)(value_slot&, const node_binding&, const condition_value& right);

// The null truth for every left operand, `bool_bytes` included.
value_slot& make_null_result(value_slot& out, const operand_binding& operands, const condition_value& left);

value_slot& dispatch_equal(value_slot& out, const node_binding& node, const condition_value& right);
value_slot& dispatch_not_equal(value_slot& out, const node_binding& node, const condition_value& right);
value_slot& dispatch_less(value_slot& out, const node_binding& node, const condition_value& right);
value_slot& dispatch_less_equal(value_slot& out, const node_binding& node, const condition_value& right);
value_slot& dispatch_greater(value_slot& out, const node_binding& node, const condition_value& right);
value_slot& dispatch_greater_equal(value_slot& out, const node_binding& node, const condition_value& right);
value_slot& dispatch_plus(value_slot& out, const node_binding& node, const condition_value& right);
value_slot& dispatch_minus(value_slot& out, const node_binding& node, const condition_value& right);
value_slot& dispatch_times(value_slot& out, const node_binding& node, const condition_value& right);
value_slot& dispatch_divide(value_slot& out, const node_binding& node, const condition_value& right);
value_slot& dispatch_modulus(value_slot& out, const node_binding& node, const condition_value& right);
value_slot& dispatch_bitwise_and(value_slot& out, const node_binding& node, const condition_value& right);
value_slot& dispatch_concat(value_slot& out, const node_binding& node, const condition_value& right);
value_slot& dispatch_in(value_slot& out, const node_binding& node, const condition_value& right);
value_slot& dispatch_match(value_slot& out, const node_binding& node, const condition_value& right);
value_slot& dispatch_no_match(value_slot& out, const node_binding& node, const condition_value& right);

// The dispatcher of a binary node's operator tag (not and_ or or_, which the evaluator computes).
template <class Op>
constexpr condition_dispatcher dispatcher_for() noexcept {
    if constexpr (std::is_same_v<Op, equal>)
        return dispatch_equal;
    else if constexpr (std::is_same_v<Op, not_equal>)
        return dispatch_not_equal;
    else if constexpr (std::is_same_v<Op, less>)
        return dispatch_less;
    else if constexpr (std::is_same_v<Op, less_equal>)
        return dispatch_less_equal;
    else if constexpr (std::is_same_v<Op, greater>)
        return dispatch_greater;
    else if constexpr (std::is_same_v<Op, greater_equal>)
        return dispatch_greater_equal;
    else if constexpr (std::is_same_v<Op, plus>)
        return dispatch_plus;
    else if constexpr (std::is_same_v<Op, minus>)
        return dispatch_minus;
    else if constexpr (std::is_same_v<Op, times>)
        return dispatch_times;
    else if constexpr (std::is_same_v<Op, divide>)
        return dispatch_divide;
    else if constexpr (std::is_same_v<Op, modulus>)
        return dispatch_modulus;
    else if constexpr (std::is_same_v<Op, bitwise_and>)
        return dispatch_bitwise_and;
    else if constexpr (std::is_same_v<Op, concat>)
        return dispatch_concat;
    else if constexpr (std::is_same_v<Op, in_>)
        return dispatch_in;
    else if constexpr (std::is_same_v<Op, match> || std::is_same_v<Op, insensitive_match>)
        return dispatch_match;
    else {
        static_assert(std::is_same_v<Op, no_match> || std::is_same_v<Op, no_insensitive_match>);
        return dispatch_no_match;
    }
}

}  // namespace mvl::query
