// What PIVOT planning settles for the shaping that builds the pivoted rows.
//
// - column: the PIVOT column's name; column_prefix: its prefix when written as a lookup.
// - column_type: the column's type in the first pivoted table.
// - value_columns: the selected columns that become pivoted values, in the order found (an
//   unqualified plain column once per pivoted table; a column selected plainly and as a lookup
//   twice, the late lookups renaming the first).
// - aggregations: by column name, every way the selection reads that column, each once in the
//   order selected: an aggregation, or none for the plain column (a lookup item records none).
// - prefixes: the lookup prefix of each lookup value column (the first one recorded stays).
// Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "query/tree/identifier.h"
#include "query/tree/operator_tags.h"

namespace mvl::query {

struct pivot_plan {
    std::string column;
    std::optional<std::string> column_prefix;
    std::int8_t column_type{-1};
    std::vector<identifier> value_columns;
    std::unordered_map<std::string, std::vector<aggregation_op>> aggregations;
    std::unordered_map<identifier, std::string, identifier_hash, identifier_equal> prefixes;
};

}  // namespace mvl::query
