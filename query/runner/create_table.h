// CREATE TABLE [IF NOT EXISTS] name (columns) [SHARD_SIZE ...] [WITH TAGS [...]].
//
// - prepare_create_table_requests(): the request set: the flag, the table's key, the shard size,
//   one key per tag in order, and the column records (their checks record their messages in the
//   context: a reserved or repeated name, a type outside 0 to 5, a symbol table without SYMBOL).
// - check_create_table_names(): an empty table name or no column is 0xC2000018; a table name
//   beginning with '$' records "Got reserved table name '{}'." and is 0xC200001D; then each column
//   and its symbol table in turn (is_reserved_column: "Got reserved column '{}'."), the first
//   reserved name ending the check.
// - execute_create_table(): without tags the table is created directly, with no transaction; with
//   tags a transaction of its own creates and tags it and is ended once. With IF NOT EXISTS an
//   existing table counts as created (the tags then go to it).
// - run_create_table(): the whole pipeline (repeated column names first, nothing sent then).
// Calling thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "client/requests/column_arguments.h"
#include "client/requests/table_requests.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_create_table.h"
#include "runtime/names/entry_key.h"

namespace mvl::query {

struct create_table_request_set {
    bool if_not_exists = false;
    api::entry_key table;
    std::int64_t shard_size = 0;
    std::vector<api::entry_key> tags;
    std::vector<column_definition_argument> arguments;
    // Views into `arguments`: names with their NUL, symbol tables without.
    std::vector<client::column_definition> columns;
};

mvl_error_t prepare_create_table_requests(const ast::parsed_create_table& statement, query_context& context,
                                          create_table_request_set& set);
bool is_reserved_column(query_context& context, std::string_view name);
mvl_error_t check_create_table_names(const create_table_request_set& set, query_context& context);
mvl_error_t execute_create_table(api::handle& h, const create_table_request_set& set);

mvl_error_t run_create_table(query_context& context, const ast::parsed_create_table& statement);

}  // namespace mvl::query
