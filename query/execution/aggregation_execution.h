// The client-side aggregation of a grouped SELECT (execute_aggregation(), declared in
// select_executor.h), run when the nodes sent plain columns: every select item's aggregations over
// computed operands materialized first (materialized_operands.h), then the plain columns scanned
// table by table into one set of groups (table_scan.h), and the received columns replaced by the
// aggregated ones (scan_results.h).
//
// - No received column: 0 at once, nothing scanned, unless rows are owed per range (one row for
//   each of several ranges without GROUP BY).
// - The items are the query context's selected list, which the environment's selected list is
//   bound to: they are rewritten in place and, grouped by columns over several tables without
//   GROUP BY $table, gain their "$multitables" forms.
// - The first failing preparation ends the call with its status, before any scan and with the
//   received columns kept.
// - An ASOF join is scanned once, over the joined table (the empty table record); otherwise
//   every FROM table, their rows together in time order (a tie in name order), then, after a PIVOT, every
//   item the PIVOT made on its own over its pivot value's columns, grouped by the GROUP BY duration alone (a
//   value's columns need not share their row counts). A PIVOT adds no "$multitables" forms.
// - The result is the extraction's status; the environment then holds only aggregated columns.
// Calling thread only.
#pragma once

#include <list>
#include <vector>

#include "query/execution/table_scan.h"
#include "query/runner/query_context.h"
#include "query/tree/selected_entry.h"

namespace mvl::query {

// Per selected entry, its output position and the columns and aggregations over columns that
// its expression reads, left to right; an aggregation over a computed value is not entered. The
// hidden entry of a RESTRICT TO column (`restriction`, when given) has no item.
std::vector<scan_item> scan_items_of(const std::list<selected_entry>& selected,
                                     const identifier* restriction = nullptr);

// The GROUP BY of the context as the scan reads it.
group_by_spec scan_group_by_of(const query_context& context);

}  // namespace mvl::query
