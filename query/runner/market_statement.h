// ORDERBOOK and SLIPPAGE in the query runner: the order-book runner wrapped around the embedded
// SELECT, on the statement's own context.
//
// - run_market_statement(): builds the runner (load_order_book_for_statement). An error (an engine
//   or mode it cannot run, 0xF3000011) is returned with nothing sent and `result` untouched.
//   Otherwise the runner's rebuild range becomes the embedded SELECT's only time range, the
//   SELECT runs (run_select, its result through finish_result) and, when it did not fail, the
//   runner's engine turns its rows into the book's table in `result`; the status is the engine's.
//   A failed SELECT leaves `result` untouched and returns its status.
// - run_slippage_statement(): the ORDERBOOK first, into a result of its own; only when it did not
//   fail are the fills computed (compute_slippage) into `result`.
// Exceptions of the engines (a malformed order id) are not caught here. Calling thread only.
#pragma once

#include "client/api.h"
#include "query/runner/query_context.h"
#include "query/shaping/query_result.h"
#include "query/tree/parsed_market_statements.h"

namespace mvl::query {

mvl_error_t run_market_statement(query_context& context, const ast::parsed_orderbook& statement,
                                 query_result& result);
mvl_error_t run_slippage_statement(query_context& context, const ast::parsed_slippage& statement,
                                   query_result& result);

}  // namespace mvl::query
