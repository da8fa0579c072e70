// The order-book vocabulary that the ORDERBOOK and SLIPPAGE statements name and the order book
// itself uses: how a book is executed, which exchange rules rebuild it, and the side of an order.
//
// The numeric values are contracts with the order book (0 of the two 4-byte kinds is unused);
// the name lists are constant tables in the order the statements describe them, read by any
// thread. Names are upper case; the statements fold case when they look them up.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace mvl::finance {

enum class execution_mode : std::uint32_t { top = 1, full = 2, collapsed = 3 };
enum class execution_engine_type : std::uint32_t { coinbase = 1, currenex = 2, nasdaq = 3 };
enum class order_side : std::uint8_t { sell = 1, buy = 2 };

static_assert(sizeof(execution_mode) == 4 && sizeof(execution_engine_type) == 4 && sizeof(order_side) == 1);

template <class E>
using kind_name = std::pair<std::string_view, E>;

inline constexpr std::array<kind_name<execution_mode>, 3> execution_mode_names{{
    {"TOP", execution_mode::top},
    {"FULL", execution_mode::full},
    {"COLLAPSED", execution_mode::collapsed},
}};
inline constexpr std::array<kind_name<execution_engine_type>, 3> execution_engine_names{{
    {"COINBASE", execution_engine_type::coinbase},
    {"CURRENEX", execution_engine_type::currenex},
    {"NASDAQ", execution_engine_type::nasdaq},
}};
// BUY first: the order of the statement's "one of BUY or SELL".
inline constexpr std::array<kind_name<order_side>, 2> order_side_names{{
    {"BUY", order_side::buy},
    {"SELL", order_side::sell},
}};

}  // namespace mvl::finance
