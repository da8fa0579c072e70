// A condition bound to one row: a copy in which every column reference is replaced by the row's
// value of that column, so that the copy holds literals only and constant folding
// (rewrite_expression, truth_value) reduces it to its truth.
//
// - cell_to_condition_literal(): NULL (and a type without a literal) becomes the double NaN, the
//   condition's null; a double, an int64 and a time point their literal; a blob or a string a
//   string of exactly its bytes, NUL bytes included; a count the int64 of its unsigned value.
// - bind_identifiers(): rebuilds every operator node over its rebound operands (right operand
//   first), copies every other leaf (regex pattern and compiled expression, FIND request and its
//   shared sets), and asks `bind(identifier)` for the literal of each reference. The walk keeps
//   its pending nodes on a stack of its own; the input is never changed, nodes are new.
// - bind_row_condition(): the references of a joined row, looked up as plain columns (kind 21,
//   no arguments) of the row values; a column the row does not have binds to NaN.
// Any thread; inputs read only.
#pragma once

#include <unordered_map>
#include <utility>

#include "client/wire/column_request_key.h"
#include "query/shaping/query_result.h"
#include "query/tree/condition.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

using row_values = std::unordered_map<column_request_key, result_cell, column_request_key_hash>;

v0::conditional_expression cell_to_condition_literal(const result_cell& cell);

v0::conditional_expression bind_column_reference(const identifier& reference, const row_values& row);

v0::conditional_expression bind_row_condition(const v0::conditional_expression& condition,
                                              const row_values& row);

template <class Bind>
v0::conditional_expression bind_identifiers(const v0::conditional_expression& condition, Bind&& bind) {
    using condition_type = v0::conditional_expression;
    return tree_walk::rebuild<condition_type, tree_walk::visit_order::right_first>(
        condition,
        [&](const condition_type& c) -> std::optional<condition_type> {
            if (const auto* reference = std::get_if<identifier>(&c)) return bind(*reference);
            if (c.index() <= condition_index::find) return c;
            return std::nullopt;
        },
        [](const condition_type&, const auto& handle, std::span<condition_type> operands) {
            return tree_walk::node_like(handle, operands);
        });
}

}  // namespace mvl::query
