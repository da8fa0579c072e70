// How many rows the nodes may cut a SELECT's fetch at: the one rule of select_row_limit(), fed
// from the statement's plan for both roads (the joined selection and the per-table requests).
//
// - rows_reworked_after_fetch(): a step after the fetch drops, merges, reorders or folds rows, so
//   the first fetched rows need not be the result's first rows: HAVING (true or false once
//   planned is none), an aggregation anywhere in a selected expression or among the requests, a
//   GROUP BY (columns or duration, whoever groups), an ASOF join, PIVOT, RESTRICT TO.
//   Transformations look only backwards, sub-selects and lookups keep every row: none of them
//   counts.
// - ordering_items(): ORDER BY as the request family reads it (position, 0 ascending).
// - selection_row_limit(): select_row_limit() over the view: OFFSET + LIMIT (saturating) or 0.
// Reads the plan only; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "client/requests/table_select_request.h"
#include "query/execution/select_execution_view.h"

namespace mvl::query {

bool rows_reworked_after_fetch(const select_execution_view& view);
std::vector<ordering_item> ordering_items(const query_context& context);
std::uint64_t selection_row_limit(const select_execution_view& view);

}  // namespace mvl::query
