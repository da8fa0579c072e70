// ORDER BY as output positions with sort orders, which result shaping applies to finished rows.
// Runs after the selected entries have their output positions.
//
// - check_order_by_star(): "'ORDER BY *' is forbidden." for an unqualified * item, also under an
//   aggregation such as count(*).
// - plan_order_by(): each item in query order into `order_by_columns`:
//   - an integer n is the n-th shown output column, 1 to the number of shown columns, so that no
//     index sorts by a column the result never shows ("Invalid column index {} in ORDER BY.",
//     "ORDER BY index is forbidden when pivoting.");
//   - any other expression takes the position of the first shown entry it matches: the same tree,
//     an alias written as a plain column, or the same column (whatever its qualifier) under the
//     same aggregation with the same parameters. No match: "All expressions in ORDER BY must be
//     present in SELECT."; a match standing for "$timestamp" or "$table" must be the bare special
//     column, and selected; a sub-select is refused.
//   A PIVOT query also gets `pivot_order_by`, by output name (the later item wins), since PIVOT
//   planning removes and renames selected entries.
// Every refusal appends one message and gives 0xC2000042; entries planned before it stay.
// Calling thread only.
#pragma once

#include "client/api.h"
#include "query/tree/parsed_select.h"
#include "query/tree/selected_entry.h"

namespace mvl::query {

struct query_context;

// The first rule that holds of the three above; hidden entries are the caller's to skip.
bool order_by_matches(const expression& item, const selected_entry& entry);

mvl_error_t check_order_by_star(const ast::parsed_select& select, query_context& context);
mvl_error_t plan_order_by(const ast::parsed_select& select, query_context& context);

}  // namespace mvl::query
