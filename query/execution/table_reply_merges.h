// A table's plain SELECT replies moved into the statement's result columns, and the symbol columns
// of a column-request table turned from codes into texts.
//
// - merge_select_reply(): per merged key one entry of the column-request table (a new empty
//   column when absent), filled with the column's type from the table information: a table or
//   column the information lacks adds "Missing information about table '{}'" or "Missing
//   information about column '{}' from table '{}'" and fills with type 6; missing information
//   never stops the merge. Symbol columns are filled as codes and resolved before anything
//   reaches the environment, so a resolution failure leaves the environment as it was. A fill
//   error is its status (local origin). Adds nothing to the node-reported count (the sender does).
//   The reply's series are consumed as they fill their columns (left empty).
// - resolve_symbol_columns(): every column with a symbol table and integer rows collects its codes
//   per symbol table (the null code is never asked for), one resolution per table, then each
//   becomes type 5. Aggregation results over a symbol column whose states hold codes (first,
//   last, ...) collect and resolve theirs in the same round and are finalised again from the
//   named states; results over a STRING column that came as byte points become strings. A result
//   merged across tables ("$multitables") reads as its column of that name (the symbol column
//   first, as symbol_table_of() finds it). A code the table still lacks after the fetch is
//   0xB1000008 with the message "Could not resolve symbol code {} from symtable '{}'", and no
//   column changes.
// - symbol_table_of(): "$multitables" takes the first table in name order whose column of that
//   name is a symbol column (null when none), a name "t.c" table t's column c; another table must have the
//   column (std::out_of_range "flat_map::at key not found" otherwise) and gives its symbol table, null for a
//   plain column.
// Called under the request phase's reply lock, or on the calling thread after the jobs ended.
#pragma once

#include <string>

#include "client/api.h"
#include "query/execution/select_reply_merges.h"
#include "query/runner/query_context.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

inline constexpr std::uint8_t unknown_column_type = 6;

const std::string* symbol_table_of(const column_request_key& key, const table_info_records& tables);

mvl_error_t resolve_symbol_columns(api::handle& h, column_request_table& columns,
                                   const table_info_records& tables, message_list& messages);

mvl_error_t merge_select_reply(select_merge_state& reply, api::handle& h, statement_environment& environment,
                               const table_info_records& tables);

}  // namespace mvl::query
