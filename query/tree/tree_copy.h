// Deep copies of the syntax trees: the same shape and contents, no operation node shared with the
// source. Callers that change nodes in place (folding, dependency annotation) work on a deep copy
// so that the parsed statement and other copies stay as they were.
//
// - Every copied node starts with empty `dependencies`.
// - A node reachable twice in the source is copied twice.
// - FIND leaves keep sharing their attached sets; regex leaves get their own compiled pattern.
#pragma once

#include "query/tree/condition.h"
#include "query/tree/expression.h"

namespace mvl::query {

expression deep_copy_expression(const expression& source);
v0::conditional_expression deep_copy_condition(const v0::conditional_expression& source);

}  // namespace mvl::query
