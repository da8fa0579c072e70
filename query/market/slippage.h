// SLIPPAGE: how an order of a side and a notional quantity (price x amount, in the quote
// currency) would fill against the book an ORDERBOOK statement returned.
//
// - compute_slippage(): a quantity not above 0, or a side other than BUY and SELL: 0xC2000018
//   and a table without columns. Otherwise a BUY order walks the asks from the lowest price up,
//   a SELL order the bids from the highest down; a level (p, a) worth v = p x a fills (p, q / p)
//   when the rest q is at most v and ends the walk, else (p, a) and q -= v. Levels running out
//   leave the rest unfilled, without error. Result columns "price", "amount", "side" ("buy" or
//   "sell"), one row per fill in ascending price, then amount; no fill gives a message-only
//   result without message, that is no result object.
// - read_book_levels(): the rows of one side of the book result. Only the last sample counts:
//   the trailing rows sharing the last row's "$timestamp" cell (all rows when there is no such
//   column), so that a book sampled over a range is not counted once per sample. The side cell
//   is read from a string cell (symbols arrive as strings in results); a price or amount that is
//   neither a double nor an integer, is NaN, or a price not above 0 skips the row. No "price",
//   "amount" or "side" column: logged "the order book does not contain the appropriate column
//   for slippage" and 0xB1000039. A result without rows, or a message-only one: no levels, 0.
// Calling thread only.
#pragma once

#include <vector>

#include "query/market/book_views.h"
#include "query/market/orderbook_statement.h"

namespace mvl::finance {

struct levels_outcome {
    std::vector<book_level> levels;  // ascending by price, then amount
    mvl_error_t status = MVL_SUCCESS;
};

levels_outcome read_book_levels(const query::query_result& book, order_side book_side);
// The fills, ascending by price, then amount.
std::vector<book_level> walk_levels(const std::vector<book_level>& levels, order_side book_side,
                                    double quantity);
query::query_result make_slippage_result(const std::vector<book_level>& fills, order_side order);
market_outcome compute_slippage(const query::query_result& book, order_side order, double quantity);

}  // namespace mvl::finance
