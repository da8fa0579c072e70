// Giving every column of a multi-table SELECT the rows that its table's part of the WHERE
// condition selects, and the small operations on the column selections map around that step.
//
// - Each FROM table's condition is the and_ of the residual trees' projections onto it (foreign
//   ones dropped). It is evaluated for every range selection of every column of the table and
//   copied onto the column's own rows by time stamp; all of a table's evaluations happen before
//   any of its assignments, and a table named twice is applied once, so no evaluation reads what
//   the walk already assigned.
// - Tables are filed by name (table_key): a column bound by the planner and one written t.x are
//   the same table.
// - The walk stops at the first failure and returns it, whether an error code of the evaluation
//   or a status; what earlier tables were given stays.
#pragma once

#include <tsl/robin_map.h>

#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/api.h"
#include "query/planner/bucket_selection.h"
#include "query/planner/selection_combination.h"
#include "query/planner/sub_condition.h"
#include "query/planner/table_info.h"

namespace mvl::query {

// Inserts (column, ranges) with every range's buckets stably sorted by base_time; a column
// already present keeps what it has. An empty vector stores nothing.
void store_column_selections(column_selections& map, const identifier& column,
                             std::vector<range_selection> ranges);

// True when no bucket selects any row (an empty map included).
bool all_selections_empty(const column_selections& map);

using table_sub_conditions =
    tsl::robin_map<table_key, sub_conditional_expression, table_key_hash, table_key_equal>;
using table_column_index =
    tsl::robin_map<table_key, std::vector<std::vector<range_selection>*>, table_key_hash, table_key_equal>;

table_sub_conditions build_table_sub_conditions(const std::vector<from_table>& tables,
                                                const residual_conditions& residuals);
table_column_index columns_by_table(column_selections& map);

selection_list evaluate_table_sub_condition(const sub_conditional_expression& tree,
                                            const range_selection& range, const column_selections& map);

// What stopped apply_sub_conditions: nothing (both clear), an evaluation error code, or a status.
struct sub_condition_outcome {
    boost::system::error_code error;
    mvl_error_t status{MVL_SUCCESS};
    bool failed() const noexcept { return error.failed() || status != MVL_SUCCESS; }
};

sub_condition_outcome apply_sub_conditions(column_selections& map, const std::vector<from_table>& tables,
                                           const residual_conditions& residuals);

// Erases the columns that are not keys of `keep`; returns how many.
template <class KeyedMap>
std::size_t keep_listed_columns(column_selections& map, const KeyedMap& keep) {
    std::size_t erased = 0;
    for (auto it = map.begin(); it != map.end();) {
        if (keep.find(it->first) == keep.end()) {
            it = map.erase(it);
            ++erased;
        } else {
            ++it;
        }
    }
    return erased;
}

// Drops buckets that select nothing, then ranges left without buckets, then columns left
// without ranges.
void drop_empty_selections(column_selections& map);

}  // namespace mvl::query
