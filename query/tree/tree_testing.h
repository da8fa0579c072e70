// Small builders of syntax trees for the tree tests: conditions and value expressions written as
// nested calls, e.g. cbin<equal>(cbin<plus>(1, 2), 3) for (1+2)=3.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "query/tree/condition.h"
#include "query/tree/expression.h"

namespace mvl::query::testing {

using condition = v0::conditional_expression;

// The parameter type turns a plain literal into an int64 leaf, so cint(1) differs from
// condition(1.0).
inline condition cint(std::int64_t v) {
    return condition(v);
}
// Without a table the leaf is not structurally equal to the two-argument form with the same
// column.
inline condition cid(std::string column) {
    return condition(identifier(std::move(column)));
}
inline condition cid(std::string table, std::string column) {
    return condition(identifier(std::move(table), std::move(column)));
}
inline condition ctext(std::string s) {
    return condition(std::move(s));
}

// Op is named by the caller, as the operands do not reveal it; the default op serves operators
// without data of their own.
template <class Op>
condition cbin(condition left, condition right, Op op = {}) {
    return condition(make_binary_condition<Op>(std::move(left), std::move(right), op));
}
// Pass op where the operator carries data, such as cast{cast_type::epoch_s}.
template <class Op>
condition cun(condition operand, Op op = {}) {
    return condition(unary_condition_node<Op>(make_condition_node(operand, op)));
}

inline expression eint(std::int64_t v) {
    return expression(v);
}
inline expression eid(std::string column) {
    return expression(identifier(std::move(column)));
}
inline expression eid(std::string table, std::string column) {
    return expression(identifier(std::move(table), std::move(column)));
}

template <class Op>
expression ebin(expression left, expression right, Op op = {}) {
    return expression(build_binary_expression<Op>(std::move(left), std::move(right), op));
}
template <class Op>
expression eun(expression operand, Op op = {}) {
    return expression(unary_node<Op>(make_expression_node(operand, op)));
}
// The parameters end up in the operator data and print after the operand: moving_average over c
// with 10 gives moving_average(c,10).
inline expression eagg(aggregation_type kind, expression operand, aggregation_parameters parameters = {}) {
    return eun<aggregation_op>(std::move(operand), aggregation_op{kind, std::move(parameters)});
}

}  // namespace mvl::query::testing
