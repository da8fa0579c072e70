// mvl::query::ast::parsed_delete: DELETE FROM tables IN time ranges [WHERE DUPLICATE [(columns)]]
// [WHERE condition].
//
// - duplicates: none without WHERE DUPLICATE, all_columns for WHERE DUPLICATE alone,
//   listed_columns with a parenthesised list (possibly empty); what each removes is decided
//   where the statement runs. duplicate_columns is empty unless listed_columns.
// - condition: the boolean true when no WHERE condition is written.
// A plain value; the condition's nodes are shared between copies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "query/tree/condition.h"
#include "query/tree/table_source.h"
#include "query/tree/time_ranges_spec.h"

namespace mvl::query {

enum class duplicate_type : std::int32_t {
    none = 0,
    all_columns = 1,
    listed_columns = 2,
};

}  // namespace mvl::query

namespace mvl::query::ast {

struct parsed_delete {
    from_list tables;
    time_ranges_spec time_ranges;
    duplicate_type duplicates{duplicate_type::none};
    std::vector<std::string> duplicate_columns;
    v0::conditional_expression condition{true};
};

}  // namespace mvl::query::ast
