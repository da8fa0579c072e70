// The arguments of ORDERBOOK and SLIPPAGE checked before anything is sent.
//
// - The step of the range: no negative part, and no more than max_market_samples samples over the
//   range (calendar parts counted at their shortest: a year 365 days, a month 28). An all-zero
//   step samples at each row's own time and passes.
// - SLIPPAGE's quantity: a finite number above 0.
// A refused argument records a message naming it and is 0xC2000018.
#pragma once

#include <cstdint>

#include "client/api.h"
#include "query/runner/statement_messages.h"
#include "query/tree/parsed_market_statements.h"

namespace mvl::query {

inline constexpr std::uint64_t max_market_samples = 1'000'000;

mvl_error_t check_orderbook_arguments(const ast::parsed_orderbook& statement, message_list& messages);
mvl_error_t check_slippage_arguments(const ast::parsed_slippage& statement, message_list& messages);

}  // namespace mvl::query
