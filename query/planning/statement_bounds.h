// Bounds on the work a whole statement asks for, checked before any request is built, so that a
// short text cannot make the client narrow, write and send a long condition to every one of ten
// thousand tables.
//
// - condition_nodes(): the nodes of a condition (every operand counted), walked on a stack of
//   its own.
// - check_condition_over_tables(): the statement's conditions (a SELECT's PREWHERE and WHERE, a
//   DELETE's or UPDATE's WHERE) counted once per table it names (context.tables, once FIND sources
//   are resolved; checked before the tables' information is fetched) may come to at most
//   max_statement_condition_nodes nodes; past that the statement is refused (invalid query) with a
//   message naming the product and the bound. A condition that is a constant is not counted.
// - count_table_references(): adds `more` to a statement's count of the tables its FROM sources'
//   FINDs found (each FIND's entries counted, repeated ones too); past max_table_references the
//   statement is refused (invalid query) with a message naming the bound, before any table is
//   described or fetched and before the found entries are gathered.
// - count_table_find_entries(): adds `more` to a statement's count of the found entries that the
//   `$table` tags of its condition FINDs file under its tables (an entry once per table it joins);
//   past max_table_find_entries the statement is refused (invalid query) with a message naming
//   the count so far and the bound, before those entries are gathered or any of them is read.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "client/api.h"
#include "query/tree/condition.h"

namespace mvl::query {

struct query_context;

inline constexpr std::uint64_t max_statement_condition_nodes = 4'000'000;

inline constexpr std::uint64_t max_table_references = 1'000'000;

inline constexpr std::uint64_t max_table_find_entries = 1'000'000;

std::uint64_t condition_nodes(const v0::conditional_expression& c);

mvl_error_t check_condition_over_tables(query_context& context,
                                        std::initializer_list<const v0::conditional_expression*> conditions);

mvl_error_t count_table_references(query_context& context, std::uint64_t& count, std::uint64_t more);

mvl_error_t count_table_find_entries(query_context& context, std::uint64_t& count, std::uint64_t more);

}  // namespace mvl::query
