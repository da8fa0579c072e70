// The node builders called by the expression grammar's actions.
//
// Each makes one node in one allocation (node and reference count together) and returns the
// handle that the action places into the rule's value, selecting the union alternative of the node
// kind. Operands given read-only are copied (their nodes shared, never copied); operands given by
// value are taken over. An allocation failure leaves no partly built node and propagates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "query/tree/column_description.h"
#include "query/tree/expression.h"

namespace mvl::query {

// A windowed-function argument in the order the grammar tries them.
using windowed_argument = std::variant<time::duration, std::uint64_t, std::string>;

template <class Op>
std::shared_ptr<binary_expression_operation<Op>> make_binary_expression(const expression& left,
                                                                        const expression& right) {
    return make_expression_node(expression(left), expression(right), Op{});
}

// concat(dictionary, operand): the key a dictionary lookup reads.
std::shared_ptr<binary_expression_operation<concat>> make_lookup_key(std::string&& dictionary,
                                                                     expression&& operand);
unary_node<negation> build_negation_expression(const expression& operand);
unary_node<ip> build_ip_expression(const expression& operand);
unary_node<aggregation_op> make_aggregation_expression(const aggregation_op& aggregation,
                                                       const expression& operand);

unary_node<cast> build_cast_expression(expression operand, cast_type type);
// An empty dictionary looks the operand up directly; otherwise concat(dictionary, operand).
unary_node<lookup> build_lookup_expression(std::string dictionary, kernel::column_type type,
                                           expression operand);
unary_node<aggregation_op> build_aggregation_expression(aggregation_type kind, expression operand);
// Durations become parameter alternative 1, counts 0, names 2 (moved).
unary_node<aggregation_op> build_aggregation_expression(aggregation_type kind, expression operand,
                                                        std::vector<windowed_argument>&& arguments);
// The selected column (or aggregation over a column, as extract_aggregated_column reads it;
// anything else selects nothing), the table's name part and a copy of the interval.
variant::recursive_wrapper<sub_select> build_sub_select(const expression& selected, const identifier& table,
                                                        const sub_time_interval& range);

// Name and type copied; the symbol table engaged only for a non-empty text.
column_description make_column_description(const std::string& name, kernel::column_type type,
                                           const std::string& symtable);

}  // namespace mvl::query
