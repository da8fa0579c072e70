// What each table must deliver for a SELECT: the aggregations and plain columns of the selection
// checked against GROUP BY, ASOF joins and the table information, and `columns_by_table` filled
// with every column request, the output position it feeds and the column's description.
//
// - aggregate_locally: with GROUP BY over an ASOF join or a RESTRICT TO spanning tables, an
//   aggregation over a computed value while grouping, or an aggregation among the selected
//   columns of a PIVOT (outside ASOF joins), or an order-dependent aggregation
//   (sum_of_abs_changes, adjacent_count) per group or over rows a condition or a restriction
//   picks, the nodes send raw columns (kind 21 only) and the client aggregates.
// - A request seen again keeps its first position; 0xFFFFFFFF feeds no output column (every column
//   of an ASOF join's driving table when its WHERE depends on the rows).
// - An unqualified request (an aggregation left for every table) is planned for each FROM table.
// - Refusals, each one message: a computed expression split over ASOF sides (0xC2000042), a plain
//   column outside the GROUP BY columns (0xC2000042), adjacent_count over several tables and any
//   aggregation in an ASOF join (0xF3000011), a qualified column of an unknown table (0xB1000008),
//   a column a table lacks (0xB1000039), an aggregation the column type does not take
//   (0xB1000022), an unexpanded star and a missing ASOF table (0xE3000002). The first ends the
//   step; what was planned before it stays.
// Requests are planned in the order the selection first names them. Calling thread only.
#pragma once

#include <cstdint>

#include "client/api.h"
#include "client/wire/column_request_key.h"
#include "query/planner/table_info.h"
#include "query/tree/parsed_select.h"

namespace mvl::query {

struct query_context;

mvl_error_t plan_column_request(query_context& context, const column_request_key& request,
                                std::uint32_t position, const table_info& table);
mvl_error_t plan_aggregations(const ast::parsed_select& select, query_context& context);

}  // namespace mvl::query
