// RESTRICT TO over several tables: where two or more tables hold a row at the same time, the
// restriction keeps one of those rows, chosen by the values of the restriction column, and the
// other tables lose that row in every one of their columns. Runs after every reply is merged and
// before any evaluation.
//
// - collect_restriction_cursors(): one cursor per table of the statement (in the table set's
//   order) whose plain restriction column was received; a table without it gets none and loses
//   nothing.
// - merge_restricted_rows(): one forward pass in time order over all cursors together; at each
//   time every cursor standing at it takes part, the earliest table first. The losers' row
//   numbers are listed per cursor in increasing order. A min-heap over the cursors keeps the pass
//   at O(rows * log tables), however many tables and however long the runs of equal times.
// - resolve_duplicate_point(): true when the newcomer's row wins over the kept one. A null kept
//   value always loses, then a null newcomer; otherwise by the restriction's merge rule: abs_min
//   new wins on |new| <= |kept|, abs_max on |kept| < |new|, last always, max on kept < new, min
//   on new <= kept, first and any other rule never. Times compare by seconds then nanoseconds
//   (the magnitudes of both under abs_min and abs_max); byte strings know only last and first.
//   Two non-null values of different storage kinds under a comparing rule throw api_exception
//   0xE3000002 (planning refuses mixed column types; a count met beside a double is no number to
//   weigh against it).
// - is_hidden_restriction_request(): true for the request of a hidden select entry planning added
//   only to fetch the restriction column; the walk of entries stops at the first that is neither a
//   column nor an aggregation over a column.
// - erase_rows(): removes the listed rows (strictly increasing, as the merge lists them; rows
//   past the column's end are not there to remove) from a column, one block move per run of kept
//   rows; time and value vectors stay paired.
// - prune_column_requests(): the driver: nothing without a restriction, for fewer than two tables
//   or without columns; else the merge, then the hidden requests erased, then every remaining
//   column of a cursor's table loses that cursor's rows. A mismatch of storage kinds ends it with
//   0xE3000002 and a message ("Restriction columns with different types"), before anything is
//   changed.
// Calling thread; the columns have one writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/api.h"
#include "client/wire/aggregation_kinds.h"
#include "query/planner/timestamped_column.h"
#include "query/runner/query_context.h"
#include "runtime/names/entry_id.h"

namespace mvl::query {

struct restriction_cursor {
    chord::entry_id table_identity{};
    std::string table;
    const timestamped_column* column = nullptr;
    std::uint32_t row = 0;
    std::vector<std::uint32_t> removed;
};

inline constexpr char restriction_kind_mismatch_message[] = "Restriction columns with different types";

std::vector<restriction_cursor> collect_restriction_cursors(const statement_environment& environment);

// Throws api_exception (0xE3000002) for values of different storage kinds that must be compared.
std::vector<restriction_cursor> merge_restricted_rows(const statement_environment& environment);

// The rule is the merge rule of the restriction's code; a code without one keeps the first row.
bool resolve_duplicate_point(const restriction_cursor& kept, const restriction_cursor& newcomer,
                             merge_rule rule);

bool is_hidden_restriction_request(const column_request_key& key,
                                   const std::shared_ptr<timestamped_column>& column,
                                   const statement_environment& environment);

void erase_rows(const std::vector<std::uint32_t>& rows, timestamped_column& column);

mvl_error_t prune_column_requests(statement_environment& environment);

}  // namespace mvl::query
