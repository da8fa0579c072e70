// One sample of an order book as result rows: columns "$timestamp", "price", "amount", "side"
// (a string "BUY" or "SELL"); the sample time is a timestamp cell, a null cell for the null time.
//
// - TOP: the best bid (price, the largest single order at it), then the best ask; an empty side
//   gives no row.
// - FULL: every order of each side's best `max_level` levels (0: all), walking from the best end
//   (bids from the highest price), a new level at each order whose price is not the same level
//   (mvl::query::almost_equal) as the previous order's. Rows in ascending price, then size, then
//   id: the bids, then the asks.
// - COLLAPSED: each side's orders summed into levels from the best end, a new level at an order
//   whose price is not the same level as the current level's price, at most `max_level` levels
//   (0: all). Rows in ascending price: the bid levels, then the ask levels.
// FULL and COLLAPSED walk the side's price index, already in price order, only as far as the
// levels they keep; only orders of exactly one price are sorted (by size, then id) per sample.
#pragma once

#include <cstdint>

#include "query/market/order_book.h"
#include "query/tree/order_book_kinds.h"

namespace mvl::finance {

struct book_level {
    double price = 0;
    double amount = 0;
};

// The result table with its four columns and no row.
query::query_result make_book_result();
void append_book_row(query::query_result& result, const mvl::timespec& t, double price, double amount,
                     order_side side);
void emit_book_view(const order_book& book, const mvl::timespec& t, execution_mode mode,
                    std::uint32_t max_level, query::query_result& result);

}  // namespace mvl::finance
