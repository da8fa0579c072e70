// TRIM TABLE tables [IN ranges]: the nodes trim each table's storage and report what they freed.
//
// - check_trim_ready(): a handle and a set transaction token, else 0xE3000002.
// - execute_trim(): message 147 to every node for each table (table_statement_batch.h); each
//   reply is varint count, varint bytes. Every node trims its own shards, so a table's numbers
//   are the sums over the nodes' replies.
// - make_trim_result(): per table, "count" and "bytes" (int64), one row each at the null time.
// - run_trim(): the chain, the check, then the execution.
// Calling thread only; the decoding runs on the event loop.
#pragma once

#include <set>
#include <vector>

#include "client/api.h"
#include "client/requests/statement_replies.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_trim.h"

namespace mvl::query {

mvl_error_t check_trim_ready(const query_context& context);
void make_trim_result(statement_environment& environment, const std::set<named_table>& tables,
                      const std::vector<client::trim_counts>& sums);
mvl_error_t execute_trim(query_context& context, const ast::parsed_trim& statement);
mvl_error_t run_trim(query_context& context, const ast::parsed_trim& statement);

}  // namespace mvl::query
