// The row conditions and the RESTRICT TO clause of a statement taken into its plan, and the
// WHERE DUPLICATE clause of DELETE.
//
// - check_prewhere(): with an ASOF join the PREWHERE becomes the condition the nodes apply and
//   the WHERE is kept for the joined rows; otherwise a PREWHERE that is not the constant true
//   records "PREWHERE is only valid for ASOF joins" (0xC2000018, nothing changed). Conditions
//   are folded on copies, so the parsed statement keeps its own. Then the RESTRICT TO clause;
//   over more than one table its column is fetched from every table: a hidden entry unless an
//   unaliased entry selects that very reference.
// - plan_where_duplicate(): per table the columns a duplicate is judged by. The listed form
//   must name "$timestamp" and no column twice (0xC2000042), and every other name must be a
//   column of every table (0xB1000039).
// Calling thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/api.h"
#include "query/tree/condition.h"
#include "query/tree/identifier.h"
#include "query/tree/parsed_delete.h"

namespace mvl::query {

struct query_context;

struct prewhere_step {
    bool is_asof = false;
    const v0::conditional_expression& prewhere;
    const v0::conditional_expression& where;
    std::uint8_t kind = 21;
    identifier column;
    identifier by_column;
    query_context& context;
};

mvl_error_t check_prewhere(const prewhere_step& step);

mvl_error_t plan_where_duplicate(duplicate_type kind, const std::vector<std::string>& columns,
                                 query_context& context);

}  // namespace mvl::query
