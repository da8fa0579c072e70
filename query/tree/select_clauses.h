// The ordering and restriction clauses of a SELECT, as written.
//
// - order_by_clause: the sort key (any value expression) and its order, asc unless DESC is
//   written.
// - restrict_to_clause: RESTRICT TO kind(column) [BY column]: the kind, the column, and the
//   column the rows are ordered by ($timestamp when BY is absent). A SELECT without the clause
//   holds kind none with both identifiers empty (default_restriction).
// - restriction_type shares its numbering with the aggregation kinds; six kinds can be written,
//   none (21) only stands for the absent clause.
// Plain values.
#pragma once

#include <cstdint>

#include "query/tree/expression.h"
#include "query/tree/identifier.h"

namespace mvl::kernel {

enum class restriction_type : std::uint8_t {
    first = 0,
    last = 1,
    min = 2,
    max = 3,
    abs_min = 16,
    abs_max = 17,
    none = 21,
};

}  // namespace mvl::kernel

namespace mvl::query::ast {

enum class sort_order : std::uint8_t { asc = 0, desc = 1 };

struct order_by_clause {
    expression expr;
    sort_order order{sort_order::asc};
};

struct restrict_to_clause {
    kernel::restriction_type restriction{kernel::restriction_type::none};
    identifier column;
    identifier by_column;
    friend bool operator==(const restrict_to_clause&, const restrict_to_clause&) = default;
};

inline restrict_to_clause default_restriction() {
    return {};
}

}  // namespace mvl::query::ast
