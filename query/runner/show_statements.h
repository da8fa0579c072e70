// SHOW GRANTS ON tables, SHOW TABLE tables and SHOW TABLES [LIMIT n]: result columns about what
// the cluster holds, every row at the null time.
//
// - execute_show_grants(): per table in the table set's order its access list (message 17); a
//   table without one adds nothing, otherwise "uid", "privileges" and "inherited privileges"
//   (int64), one row per user in the list's order. A failed read is returned at once.
// - execute_show_table(): per table its description fetched afresh (message 117, the cache left
//   alone); a missing table records "Could not find table '{}'." and its status 0xB1000008 is
//   returned (tables before it keep their columns). make_show_table_rows() adds "$table" (the
//   name and its NUL), "column" (without NUL), "type" (the type's name, "unknown" for a byte
//   outside 0 to 5) as symbols and "no.", "shard size" as int64, one row per column in the
//   table's order; a table without columns adds nothing.
// - execute_show_tables(): the names of every table of the ring (a LIMIT of 0 lists all, one
//   above 2^63 - 1 is 0xC2000018), into the column the prerequest step declared, as symbols in
//   ascending byte order (a prefix first). A ring without tables gives an empty column. A
//   declared entry that is not a column is the runtime error "internal error: bad SHOW TABLES
//   query content".
// Calling thread only.
#pragma once

#include <cstdint>
#include <span>

#include "client/api.h"
#include "client/requests/table_cache.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_show_grants.h"
#include "query/tree/parsed_show_table.h"
#include "query/tree/parsed_show_tables.h"
#include "runtime/names/entry_key.h"

namespace mvl::query {

mvl_error_t execute_show_grants(api::handle& h, const ast::parsed_show_grants& statement,
                                query_context& context);
mvl_error_t execute_show_table(api::handle& h, const ast::parsed_show_table& statement,
                               query_context& context);
void make_show_table_rows(statement_environment& environment, const api::entry_key& table,
                          std::span<const client::described_column> columns, std::int64_t shard_size);
mvl_error_t execute_show_tables(api::handle& h, const ast::parsed_show_tables& statement,
                                query_context& context);

}  // namespace mvl::query
