// The planning of an ASOF join (driver row 17): the join's shape checked, the join clause copied
// into the context's join plan, and the driving side's timeline read from the nodes.
//
// - plan_asof_join(): a join without right tables is refused, "Need a right table for the asof
//   join" (0xC2000018); for "asof right time" only when its interval holds no range either, "Need
//   a range interval for time asof join". Then two selected entries with one output text
//   (find_duplicate_output_name) give "ASOF JOIN requested twice the same column '{}'."
//   (0xC2000042).
// - find_duplicate_output_name(): each entry's alias, or its expression printed with the tables;
//   of the texts that occur more than once the smallest (bytewise), or the empty text.
// - plan_join_tables(): kind, interpolation and look-back copied; check_join_sides(); for "asof
//   right time" the begin of every range of the join's interval (written, or generated) into the
//   right timeline, sorted with repeats. Other kinds read nothing when both sides are the same
//   tables or the WHERE depends on the rows (truth 3); else the left timeline for left and full
//   joins, then the right one for right and full joins.
// - check_join_sides(): copies both table sides, then the count rules of the kind (left: one
//   table on the left, some on the right; right: the mirror; full: one on each side; right time:
//   none on the left); the first broken rule's message with 0xC2000042.
// - fetch_join_side_timestamps(): the timestamps of the side's first table within the statement's
//   ranges, every column, under the statement's token; the request's status.
// Calling thread; the read blocks while the nodes answer.
#pragma once

#include <list>
#include <string>

#include "client/api.h"
#include "query/planning/join_plan.h"
#include "query/tree/parsed_select.h"
#include "query/tree/selected_entry.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

struct query_context;

std::string find_duplicate_output_name(const std::list<selected_entry>& selected);

mvl_error_t plan_asof_join(const ast::parsed_select& select, query_context& context);
mvl_error_t check_join_sides(query_context& context);
mvl_error_t fetch_join_side_timestamps(api::handle& h, query_context& context, join_side& side);
mvl_error_t plan_join_tables(api::handle& h, const ast::parsed_select& select, query_context& context);

}  // namespace mvl::query
