// ANALYZE columns FROM tables [IN ranges]: the nodes' report of the broken shards of each table.
//
// - check_analyze_columns(): only '*' (an empty column list) is analysed; a list of columns
//   records "Only 'ANALYZE * FROM ...' is currently implemented." and is 0xF3000011, after the
//   prerequest chain and before anything is sent for the statement.
// - execute_analyze(): message 143 to every node for each table (table_statement_batch.h); every
//   node's broken shards are kept, since each node checks only the shards it holds. A list
//   answered empty logs "no broken shards for batch client id {}" at debug level.
// - make_analyze_result(): per table with broken shards, "shard offset" (timestamp: the offset's
//   time point, shard_offset_time) and "error count" (int64), one row per shard in offset order
//   whatever order the nodes answered in, each at the null time; a table without broken shards
//   adds no column. `found` is indexed as `tables` iterates, and is sorted in place.
// - run_analyze(): the chain, the check, then the execution.
// Calling thread only; the decoding runs on the event loop.
#pragma once

#include <set>
#include <vector>

#include "client/api.h"
#include "client/requests/statement_replies.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_analyze.h"

namespace mvl::query {

mvl_error_t check_analyze_columns(const ast::parsed_analyze& statement, query_context& context);

void make_analyze_result(statement_environment& environment, const std::set<named_table>& tables,
                         std::vector<std::vector<client::broken_shard>>& found);
mvl_error_t execute_analyze(query_context& context, const ast::parsed_analyze& statement);

mvl_error_t run_analyze(query_context& context, const ast::parsed_analyze& statement);

}  // namespace mvl::query
