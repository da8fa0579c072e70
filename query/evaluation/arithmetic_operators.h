// The switches of the five arithmetic operators, one per operator for every right alternative
// it computes with (the dispatch table sends the pairs no arithmetic reaches to the null
// result). The switch selects by both operands:
//
// - the null literal under plus or minus is the absent term: the other operand comes back as a
//   value of its own (a span as an owning column, a string literal as a string, row bytes as
//   their bitmap truth, a pattern reference as the same reference, a blob view as the null
//   truth); under times, divide and modulus the null literal on either side gives it back;
// - two numbers or time points, single or per row, by the element rules of arithmetic_rules.h:
//   two single values inline, otherwise through the kernels of arithmetic_kernels.h;
// - every other pair gives the null truth.
//
// Plus on two texts (the join) is not built here yet: it answers MVL_E_NOT_IMPLEMENTED.
#pragma once

#include "query/evaluation/binary_dispatch.h"

namespace mvl::query {

template <class Op>
value_slot& arithmetic_switch(value_slot& out, const operand_binding& operands, const condition_value& left);

extern template value_slot& arithmetic_switch<plus>(value_slot&, const operand_binding&,
                                                    const condition_value&);
extern template value_slot& arithmetic_switch<minus>(value_slot&, const operand_binding&,
                                                     const condition_value&);
extern template value_slot& arithmetic_switch<times>(value_slot&, const operand_binding&,
                                                     const condition_value&);
extern template value_slot& arithmetic_switch<divide>(value_slot&, const operand_binding&,
                                                      const condition_value&);
extern template value_slot& arithmetic_switch<modulus>(value_slot&, const operand_binding&,
                                                       const condition_value&);

}  // namespace mvl::query
