// Conversion of value expressions into conditions, structural equality of conditions and the
// substitution of sub-trees, with which the planner puts select items in place of the HAVING
// sub-trees they equal. All build new trees and read their inputs only.
//
// - Conversion keeps operator structure, sides and leaves. An expression holding a lookup, ip,
//   covariance, correlation or sub-select has no condition counterpart and is reported as not
//   convertible (nothing returned): standing in a NULL for it would make the substitution replace
//   real NULL literals.
// - Equality compares contents, never node identity; int64 1 and double 1.0 differ, a NaN equals
//   nothing, references compare by table and column text.
// - Substitution replaces every occurrence of the target, outermost first, with a copy of the
//   replacement (its nodes shared) and does not search the replacement again.
#pragma once

#include <optional>

#include "query/tree/condition.h"
#include "query/tree/expression.h"

namespace mvl::query {

// Request, attached string set and attached integer set equal; an absent set equals an empty one.
bool operator==(const find& a, const find& b) noexcept;

std::optional<v0::conditional_expression> to_conditional_expression(const expression& e);

bool structurally_equal(const v0::conditional_expression& a, const v0::conditional_expression& b);

// Holds the target and the replacement by reference for one substitution.
class conditional_expression_rewriter {
public:
    conditional_expression_rewriter(const v0::conditional_expression& target,
                                    const v0::conditional_expression& replacement) noexcept
        : target_(target), replacement_(replacement) {}

    v0::conditional_expression operator()(const v0::conditional_expression& c) const;

private:
    const v0::conditional_expression& target_;
    const v0::conditional_expression& replacement_;
};

v0::conditional_expression substitute_conditional_expression(const v0::conditional_expression& c,
                                                             const v0::conditional_expression& target,
                                                             const v0::conditional_expression& replacement);

}  // namespace mvl::query
