// DELETE FROM tables IN ranges [WHERE condition]: per table, one statement request for every
// node of the ring, sent inside the statement's transaction, which is ended once at the end.
//
// - The condition's truth as planning left it decides: false sends nothing (0); true sends the
//   erasure without condition (139); a condition that depends on the rows is sent along (137,
//   FIND value sets included, a FIND over `$table` tags with the values found for that table)
//   and the nodes test it on their rows; WHERE DUPLICATE sends the
//   table's DUPLICATE columns as a key list with the condition (142). WHERE DUPLICATE with a
//   condition that is not true for every row is 0xC2000042 (binding); a cleared planning flag is
//   0xF3000011 (binding), nothing sent. Unplanned (4), or a part execution reads missing (token,
//   transaction, table information), is 0xE3000002. A table DUPLICATE planning left out records
//   "Missing where duplicate information for table '{}'" (0xB1000008).
// - Tables in the order of the statement's table set; the first failure ends the loop, and the
//   transaction is rolled back. A table the information lacks records "Missing information
//   about table '{}'" (0xB1000008); a fan-out that cannot be built "Could not prepare batch to
//   delete from table '{}'."; a failed batch "Could not delete from table '{}'.".
// - The batch of each table is the grouped transactional send (commit_batch): the nodes that
//   answered become participants, so one node commits in one step (op 4), several precommit.
// Calling thread only; the batches complete on the handle's event loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/api.h"
#include "client/requests/transaction.h"
#include "client/wire/statement_messages.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_delete.h"

namespace mvl::query {

struct delete_request_set {
    api::handle* handle = nullptr;
    client::transaction* transaction = nullptr;
    struct table {
        std::string name;
        const table_info* info = nullptr;  // null when the information lacks it
        // The statement's condition with each FIND over `$table` tags holding this table's values.
        v0::conditional_expression condition{true};
    };
    std::vector<table> tables;
    std::vector<time::interval> time_ranges;
    int truth = truth_unplanned;
    bool duplicates = false;
    const v0::conditional_expression* condition = nullptr;
    const table_columns_map* duplicate_columns = nullptr;
};

mvl_error_t prepare_delete_requests(const ast::parsed_delete& statement, query_context& context,
                                    delete_request_set& set);
mvl_error_t check_delete_ready(const delete_request_set& set);

// The erasure of every column of the table in the ranges (message 139's parts).
statement_payload delete_rows_payload(const table_info& table, const std::vector<time::interval>& ranges);

// The condition as the condition request writes it, for the messages that carry one.
std::vector<std::uint8_t> statement_condition_bytes(const v0::conditional_expression& condition);

// One table's erasure batch on every node, inside `t` (ALTER TABLE's DROP COLUMN uses it too).
mvl_error_t erase_table_rows(api::handle& h, client::transaction& t, const table_info& table,
                             const std::vector<time::interval>& ranges, message_list& messages);

mvl_error_t execute_delete(const delete_request_set& set, message_list& messages);

mvl_error_t run_delete(query_context& context, const ast::parsed_delete& statement);

}  // namespace mvl::query
