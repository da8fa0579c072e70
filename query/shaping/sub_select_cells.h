// The pieces of a sub-select cell that need no cluster: the sub-select's column resolved in the
// statement's table information, and each result row's time range.
//
// - resolve_sub_select_column(): an unknown table or column gives 0xE3000002; "$timestamp"
//   reads time points (type 3) without looking at the table's columns.
// - sub_select_bound_positions(): for an end that names a column of the enclosing query, the
//   output position of the first selected plain identifier of that name; none when there is no
//   such item.
// - sub_select_range(): an end from a column reads the row's cell there (a null cell or no
//   column: the null time point; a cell that is no time point: no range, and the caller nulls
//   the cell with a message, instead of reading its payload as a time); a constant as it is; a
//   duration is added to the begin (runtime/time/duration_arithmetic.h: January 31 plus one
//   month is March 3, or March 2 in a leap year). The range is ordered: an end before the begin
//   is swapped.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <string>

#include "client/api.h"
#include "query/planner/table_info.h"
#include "query/shaping/query_result.h"
#include "query/tree/expression.h"
#include "query/tree/selected_entry.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

struct sub_select_column {
    mvl_error_t status = MVL_SUCCESS;
    std::int8_t type = -1;
    std::optional<std::string> symbol_table;
};

sub_select_column resolve_sub_select_column(const sub_select& s, const table_info_records& tables);

struct sub_select_bounds {
    std::optional<std::uint32_t> begin;
    std::optional<std::uint32_t> end;
};

sub_select_bounds sub_select_bound_positions(const sub_select& s, const std::list<selected_entry>& items);

std::optional<time::interval> sub_select_range(const sub_select& s, std::span<const result_cell> row,
                                               const sub_select_bounds& bounds);

}  // namespace mvl::query
