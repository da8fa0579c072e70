// mvl::query::ast::parsed_select: a SELECT as written, one field per clause in clause order.
//
// Default construction leaves every field empty (conditions null, no time range); the SELECT
// grammar stores the clause defaults for absent clauses instead: the whole time line
// (default_time_ranges), the condition true, restriction none, no pivot, limit and offset 0. The
// FROM clause's left table list is empty exactly when no FROM is written. A plain value; copies
// share the expression and condition nodes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "query/tree/condition.h"
#include "query/tree/group_by_key.h"
#include "query/tree/joined_keys.h"
#include "query/tree/named_expression.h"
#include "query/tree/select_clauses.h"
#include "query/tree/time_ranges_spec.h"

namespace mvl::query::ast {

struct parsed_select {
    std::vector<client_function> select_list;
    joined_keys from;
    time_ranges_spec time_ranges;
    v0::conditional_expression prewhere;
    v0::conditional_expression where;
    restrict_to_clause restriction;
    group_by_keys group_by;
    std::optional<client_function> pivot;
    v0::conditional_expression having;
    std::vector<order_by_clause> order_by;
    std::uint64_t limit{0};
    std::uint64_t offset{0};
};

}  // namespace mvl::query::ast
