// UPDATE tables SET column = value, ... [IN ranges] [WHERE condition]: per table, one update
// request (138) for every node of the ring, inside the statement's transaction, ended once.
//
// - The condition's truth as planning left it decides: false sends nothing (0); otherwise every
//   node is sent the condition (true included, FIND value sets with it, a FIND over `$table` tags
//   with the values found for that table) and updates the rows in the
//   ranges that meet it. A cleared planning flag is 0xF3000011 (binding), nothing sent. Unplanned
//   (4), or a part execution reads missing, is 0xE3000002.
// - Per table, in the order the statement writes them: information missing "Missing information
//   about table '{}'" (0xB1000008); each assignment names a column of the table ("Table '{}' does
//   not contain column '{}'."), once ("Column '{}' must not be repeated in UPDATE query."), with a
//   value its type takes ("Column '{}' of type {} can only accept {}."), all 0xC2000042; NULL fits
//   every type and an integer is widened for DOUBLE. A SYMBOL column is written the text's code in the
//   column's symbol table, the code made when the text is new. Any failure of a table adds "Could not update
//   table '{}'." and releases what earlier tables staged.
// Calling thread only; the batches complete on the handle's event loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/api.h"
#include "client/requests/transaction.h"
#include "client/wire/statement_messages.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_update.h"

namespace mvl::query {

struct update_request_set {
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
    const std::vector<update_assignment>* assignments = nullptr;
    const v0::conditional_expression* condition = nullptr;
    int truth = truth_unplanned;
};

mvl_error_t prepare_update_requests(const ast::parsed_update& statement, query_context& context,
                                    update_request_set& set);

// 0, or the message for a value the column's type does not take.
mvl_error_t check_update_value(message_list& messages, const std::string& column, std::uint8_t type,
                               const point_value& value);

// The assignments of one table keyed by column index, values as they are written (symbol texts
// still texts).
mvl_error_t build_update_assignments(const table_info& table,
                                     const std::vector<update_assignment>& assignments,
                                     message_list& messages, std::vector<statement_assignment>& out);

mvl_error_t execute_update(const update_request_set& set, message_list& messages);

mvl_error_t run_update(query_context& context, const ast::parsed_update& statement);

}  // namespace mvl::query
