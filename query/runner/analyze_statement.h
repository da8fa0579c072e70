// ANALYZE columns FROM tables [IN ranges]: the nodes' report of the broken shards of each table.
//
// - check_analyze_columns(): only '*' (an empty column list) is analysed; a list of columns
//   records "Only 'ANALYZE * FROM ...' is currently implemented." and is 0xF3000011, after the
//   prerequest chain and before anything is sent for the statement.
// - run_analyze(): the chain, the check, then the execution; the fan-out over the nodes is not
//   built yet, so a statement that passes the check answers 0xF3000011 too.
// Calling thread only.
#pragma once

#include "client/api.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_analyze.h"

namespace mvl::query {

mvl_error_t check_analyze_columns(const ast::parsed_analyze& statement, query_context& context);

mvl_error_t run_analyze(query_context& context, const ast::parsed_analyze& statement);

}  // namespace mvl::query
