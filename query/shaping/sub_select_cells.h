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
// - run_sub_selects(): fills the cells of every sub-select item of a built result: the column
//   resolved (a failure ends the step with its status, no cell written), no request for a result
//   without rows, one range per row and one batched request of them all (`request`, the table
//   value request), each value finalised into the row's cell at the item's position, byte cells
//   interned in the result's pool. A row whose bound cell is no time point keeps its null cell
//   and is not asked for; the item adds one message for such rows. Fewer values than asked gives
//   0xA3000031 with no cell of the item written.
// The functions but run_sub_selects are pure; all run on any one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/api.h"
#include "client/requests/aggregation_families.h"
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

// Per range, in order, the state the column's aggregation reached (or a status).
using table_value_request = std::function<client::aggregate_outcome(
    const std::string& table, const std::string& column, std::uint8_t type,
    std::span<const client::range_aggregation> aggregations)>;

mvl_error_t run_sub_selects(query_result& result, const std::list<selected_entry>& items,
                            const table_info_records& tables, const table_value_request& request,
                            std::vector<std::string>& messages);

}  // namespace mvl::query
