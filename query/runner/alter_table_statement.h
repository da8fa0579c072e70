// ALTER TABLE tables ADD COLUMN ... | DROP COLUMN ... | RENAME COLUMN ... TO ...: schema requests
// to each table's owner inside the statement's transaction, ended once at the end, so nothing
// shows unless every table took its change.
//
// - Binding: the columns to add become records (names with their NUL; reserved, empty and
//   repeated names refused as CREATE TABLE refuses them); the renamings likewise.
// - check_alter_columns() first (no information 0xE3000002; nothing to do 0xC2000018).
// - Phases, each over all tables in the table set's order, the first failure ending the statement:
//   ADD sends 118 ("Could not find table '{}'." for 0xB1000008, else "Could not insert columns into
//   table '{}'."), then, for a table whose information lists columns, reads the row times of its
//   first column (by name) over all time and fills each added column with its type's null at
//   those times (client/requests/column_fill.h), a failure reported as the add's; DROP checks the names, maps
//   them to each table's columns ("Table '{}' does not contain column '{}'." 0xB1000039), erases their stored
//   values on every node (the DELETE erasure limited to those columns over all time) and sends 148 ("Could
//   not drop columns of table
//   '{}'."); RENAME sends 140 ("Could not rename columns of table '{}'.").
// - A failure releases what earlier tables staged; the messages become the error's text.
// Calling thread only; erase batches complete on the handle's event loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/api.h"
#include "client/requests/column_arguments.h"
#include "client/requests/transaction.h"
#include "client/wire/carrier_requests.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_alter_table.h"

namespace mvl::query {

struct alter_table_request_set {
    api::handle* handle = nullptr;
    client::transaction* transaction = nullptr;
    const ast::parsed_alter_table* statement = nullptr;
    const table_info_records* infos = nullptr;
    std::vector<api::entry_key> tables;
    std::vector<column_definition_argument> arguments;
    std::vector<std::string> added_texts;  // names and symbol tables, with their NUL
    std::vector<client::added_column> added;
    std::vector<column_rename_argument> rename_arguments;
    std::vector<client::renamed_column> renamed;  // views with their NUL
};

mvl_error_t bind_alter_table(const ast::parsed_alter_table& statement, query_context& context,
                             alter_table_request_set& set);

// The columns of `table` that `names` (in order) denote; an unknown one is reported.
mvl_error_t resolve_dropped_columns(message_list& messages, const table_info& table,
                                    const std::vector<std::string>& names, std::vector<column_info>& found);

mvl_error_t run_alter_phases(const alter_table_request_set& set, message_list& messages);

mvl_error_t run_alter_table(query_context& context, const ast::parsed_alter_table& statement);

}  // namespace mvl::query
