// The order-events engine of ORDERBOOK (engine CURRENEX): a book rebuilt from a table of order
// events, one row per event of an order, the latest row of an order being its state.
//
// - Required columns "$timestamp", "order_id" (64-bit integer), "amount", "price", "event",
//   "side"; a missing one: 0xC2000018, the handle's last error naming it, a table without columns.
// - Per side an open-order map from id to the order's whole row (the BUY side, and every other
//   side text). An id not in its map is inserted whatever its event; a known one is erased by
//   the event "CANCELED" (exact) or an amount below 0.1, else its row is replaced.
// - Samples as for_each_sample() walks them (market_rows.h) over the rows before the end, sorted
//   stably by "$timestamp" first. A sample lists the bids best first (descending price), then
//   the asks (ascending price); prices of one level (mvl::query::almost_equal) by ascending
//   amount, then order id. TOP keeps one level a side, FULL and COLLAPSED `max_level` (0: all).
// - Columns: COLLAPSED "$timestamp", "price", "amount", "side", a level being its first row's
//   price and side with the summed amount; TOP and FULL "$timestamp", then the SELECT's columns
//   without "event", its first one named "order_timestamp", each row the order's stored cells.
// - Text cells of the result point into the result's own pool: it outlives the SELECT's result.
// Calling thread only; nothing is kept between calls.
#pragma once

#include <cstdint>

#include "query/market/orderbook_statement.h"

namespace mvl::finance {

market_outcome replay_order_events(api::handle& h, execution_mode mode, const time::interval& range,
                                   const time::duration& step, std::uint32_t max_level,
                                   query::query_result& select_result);

}  // namespace mvl::finance
