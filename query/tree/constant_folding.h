// Constant folding of conditions: every node whose operands are known values is replaced,
// bottom-up, by the value it stands for; AND and OR are cut down through the three-valued truth
// of their operands. Literal-only conditions fold to one literal; a condition that keeps a
// column reference or an unfolded node has the truth "unknown".
//
// - Operands are replaced inside the node objects, so a node shared with another condition is
//   folded for both: callers fold a deep copy, or a condition nothing else shares.
// - No node is ever allocated: a replacement is a new leaf or a copy of an operand.
// - A cast of a time point to a type outside 1 to 4 throws the status code 0xB1000022 (an
//   mvl_error_t, caught wherever statuses are); nothing is returned then.
#pragma once

#include <cstdint>

#include "query/tree/condition.h"

// The C interface's status type, declared without its values: this layer sits below the
// interface's header, yet what it throws must be caught as a status, not as a bare integer
// that every catch of a status misses.
enum mvl_error_t : std::uint32_t;

namespace mvl::query {

inline constexpr mvl_error_t incompatible_type_status = static_cast<mvl_error_t>(0xB1000022u);

enum truth : int { truth_true = 1, truth_false = 2, truth_unknown = 3 };

// 1 true, 2 false, 3 unknown. Never fails.
int truth_value(const v0::conditional_expression& c) noexcept;

// Equality of doubles within one epsilon of relative difference; NaN equals NaN.
bool almost_equal(double a, double b) noexcept;

v0::conditional_expression rewrite_expression(v0::conditional_expression c);

}  // namespace mvl::query
