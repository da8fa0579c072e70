// The rules of the selection that concern the two special columns "$timestamp" and "$table".
//
// - walk_special_columns(): which special column, if any, one expression stands for, refusing
//   what cannot apply to it: a qualified special column (0xC2000042), cast, ip, negation and
//   aggregations over "$table" (0xC2000042), lookup over "$timestamp" (0xF3000011), any
//   aggregation or covariance/correlation operand over either (0xC2000042; covariance and
//   correlation stop at a refused left operand). Over several tables without GROUP BY $table,
//   "$table" next to an aggregation is refused as well. Each refusal appends one message; the
//   walk goes on through the other operands so that every refusal of the expression is told.
// - A lookup into SYMBOL throws api_exception 0xC2000018 "Invalid lookup type: SYMBOL": the runner's
//   guard returns that status and keeps the sentence for the caller.
// - check_special_columns(): every selected entry in order; "$table" under an alias is refused
//   with 0xF3000011 (an aliased "$timestamp" passes). The first error ends the step; only
//   `messages` changes.
// The walk keeps its pending nodes on a stack of its own. Calling thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/api.h"
#include "query/runner/statement_messages.h"
#include "query/tree/expression.h"

namespace mvl::query {

struct query_context;

enum class special_column_kind : std::uint8_t {
    timestamp = 1,
    table = 2,
    literal = 3,
    other = 4,
    sub_select = 5,
};

struct special_column_result {
    mvl_error_t status = MVL_SUCCESS;
    special_column_kind kind = special_column_kind::other;
};

// `table_count` and `group_by_table` decide whether "$table" may stand beside an aggregation.
special_column_result walk_special_columns(message_list& messages, std::size_t table_count,
                                           bool group_by_table, const expression& e);

mvl_error_t check_special_columns(query_context& context);

}  // namespace mvl::query
