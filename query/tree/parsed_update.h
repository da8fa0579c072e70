// mvl::query::ast::parsed_update: UPDATE tables SET column = value, ... [IN time ranges]
// [WHERE condition].
//
// - assignments in written order (a column may repeat; the runner decides); each value is a
//   constant cell value (point_value: NULL, integer, double, time point or text).
// - Without IN the time ranges are default_time_ranges(); without WHERE the condition is the
//   boolean true.
// A plain value; the condition's nodes are shared between copies.
#pragma once

#include <string>
#include <vector>

#include "query/tree/condition.h"
#include "query/tree/point_value.h"
#include "query/tree/table_source.h"
#include "query/tree/time_ranges_spec.h"

namespace mvl::query {

struct update_assignment {
    std::string column;
    point_value value;
    // Not empty: the text of an integer written beyond int64, whose nearest double `value` holds;
    // only a DOUBLE column takes it.
    std::string wide_integer{};

    friend bool operator==(const update_assignment&, const update_assignment&) = default;
};

}  // namespace mvl::query

namespace mvl::query::ast {

struct parsed_update {
    from_list tables;
    std::vector<update_assignment> assignments;
    time_ranges_spec time_ranges;
    v0::conditional_expression condition{true};
};

}  // namespace mvl::query::ast
