// Equality of two value expressions as trees: the same alternatives at the same places with equal
// leaves and operator data. Contents are compared, never node identity; int64 1 and double 1.0
// differ, a NaN equals nothing, references compare by table and column text, sub-selects by
// what they select, their table and both bounds.
// The walk keeps its pending pairs on a stack of its own. Any thread, inputs read only.
#pragma once

#include "query/tree/expression.h"

namespace mvl::query {

bool expressions_equal(const expression& a, const expression& b);

}  // namespace mvl::query
