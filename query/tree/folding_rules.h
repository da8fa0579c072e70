// The value rules of constant folding: what a node over known operands is replaced by. Each
// returns the replacement, or nothing when the node stays.
#pragma once

#include <optional>

#include "query/tree/condition.h"

namespace mvl::query::folding {

using condition = v0::conditional_expression;

// `op` is the node's alternative index; `left` holds one of the six literal kinds.
std::optional<condition> binary_rule(std::size_t op, const condition& left, const condition& right);
// not_ or negation by alternative index.
std::optional<condition> unary_rule(std::size_t op, const condition& operand);
// Throws incompatible_type_status for a time point cast to a type outside 1 to 4.
std::optional<condition> cast_rule(cast_type type, const condition& operand);
// and_ / or_ when the truth of both operands is unknown.
std::optional<condition> logical_rule(std::size_t op, const condition& left, const condition& right);

}  // namespace mvl::query::folding
