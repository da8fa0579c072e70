// The result of a statement that ran without error.
//
// - build_result(): a statement without a result table (INSERT, CREATE TABLE, ...) gives the
//   message-only result holding the environment's messages joined one a line, and 0. A tabular
//   statement is evaluated (select_executor.h) and finalised; a failed evaluation gives the
//   message-only result and its status. Byte cells are then pooled in the result, so that it
//   outlives the statement's columns and equal strings share one address. The lookups that
//   read only "$table" run first (table_lookups.h); their failure is the statement's.
//   Nothing is thrown: an api_exception adds its sentence to the messages and gives its status,
//   a thrown status gives that status, running out of memory 0xE3000003 and any other exception
//   0xE3000002 (logged at level 4), each with the message-only result.
// - finalize_query_result(): the evaluated tables as rows: builder B (rows merged by time) for
//   joins and for a GROUP BY over time buckets alone, else builder A (table after table); then
//   HAVING, ORDER BY (stable, NULLs first ascending and last descending), OFFSET, then LIMIT,
//   both as full 64-bit counts (0: none); SHOW TABLES names its first column "$table"; the
//   nodes' count and the messages come with the rows. Throws a status (an ORDER BY key outside
//   the rows is 0xE3000002) or the builders' exceptions.
// Calling thread only.
#pragma once

#include <cstdint>

#include "client/api.h"
#include "query/runner/query_context.h"
#include "query/shaping/query_result.h"
#include "query/shaping/scalar_evaluation.h"
#include "query/shaping/select_item_evaluation.h"

namespace mvl::query {

mvl_error_t build_result(query_context& context, query_result& target);

// With a LIMIT only the first OFFSET + LIMIT rows of the order matter (first_rows_count(), 0
// without one, saturated). A HAVING that reads the rows reads every row first
// (reads_rows_having()), so then the builders hold them all and the sort selects among those it
// passed: held_rows_bound() is the most rows the builders hold, 0 for all of them.
bool reads_rows_having(const statement_environment& environment);
std::uint64_t first_rows_count(const statement_environment& environment);
std::uint64_t held_rows_bound(const statement_environment& environment);

// `lookups`: the records of the lookups read once per statement (table_lookups.h); null: none.
query_result finalize_query_result(query_context& context, const evaluated_tables& tables,
                                   const std::vector<table_lookup_record>* lookups = nullptr);

}  // namespace mvl::query
