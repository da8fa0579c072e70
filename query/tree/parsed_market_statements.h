// The market statements as written:
//
// - parsed_orderbook: ORDERBOOK mode (ENGINE=e, PRODUCT='p', QUERY=(select)) AT t | IN range
//   [MAX_LEVEL=n]. AT t is the interval [t, t + 1 ns) with a zero step; IN keeps the grouped
//   range as written. max_level 0 means no limit (also when the clause is absent).
// - parsed_slippage: SLIPPAGE((orderbook), side, quantity); the quantity as written (zero,
//   negative, NaN and infinity included).
// Plain values.
#pragma once

#include <cstdint>
#include <string>

#include "query/tree/grouped_time_interval.h"
#include "query/tree/order_book_kinds.h"
#include "query/tree/parsed_select.h"

namespace mvl::query::ast {

struct parsed_orderbook {
    finance::execution_mode mode{};
    finance::execution_engine_type engine{};
    std::string product;
    parsed_select query;
    grouped_time_interval interval;
    std::uint32_t max_level{0};
};

struct parsed_slippage {
    parsed_orderbook orderbook;
    finance::order_side side{};
    double quantity{0.0};
};

}  // namespace mvl::query::ast
