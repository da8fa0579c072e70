/*
 * Runs the SELECT embedded in an order-book statement between loading a runner and letting that
 * runner turn the rows into a book; the slippage statement then computes its fills from that book.
 * Each stage works on a local result, and the caller's is replaced only by the last one.
 */
#include "query/runner/market_statement.h"

#include <utility>

#include "query/market/orderbook_statement.h"
#include "query/market/slippage.h"
#include "query/runner/run_query.h"
#include "query/runner/select_statement.h"

namespace mvl::query {

mvl_error_t run_market_statement(query_context& context, const ast::parsed_orderbook& statement,
                                 query_result& result) {
    finance::runner_outcome made = finance::load_order_book_for_statement(
        *context.handle, statement.engine, statement.mode, statement.product,
        {statement.interval.begin, statement.interval.end}, statement.interval.step, statement.max_level);
    // Also stops on a status that is no error but comes without a runner, so the runner can be
    // dereferenced below.
    if (is_error(made.status) || !made.runner) return made.status;
    // Copied because the statement is const and the time ranges are replaced.
    ast::parsed_select select = statement.query;
    if (made.status == MVL_SUCCESS) {
        select.time_ranges.ranges.clear();
        select.time_ranges.ranges.push_back(finance::market_statement_time_range(*made.runner));
    }
    query_result rows;
    mvl_error_t status = finish_result(context, rows, run_select(context, select));
    if (is_error(status)) return status;
    finance::market_outcome book = finance::run_orderbook_statement(*made.runner, rows);
    // Moved before the status is looked at, so an engine that fails still replaces the caller's
    // result.
    result = std::move(book.result);
    return book.status;
}

mvl_error_t run_slippage_statement(query_context& context, const ast::parsed_slippage& statement,
                                   query_result& result) {
    query_result book;
    const mvl_error_t status = run_market_statement(context, statement.orderbook, book);
    if (is_error(status)) return status;
    finance::market_outcome fills = finance::compute_slippage(book, statement.side, statement.quantity);
    result = std::move(fills.result);
    return fills.status;
}

}  // namespace mvl::query
