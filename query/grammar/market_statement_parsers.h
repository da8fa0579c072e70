// The market statements, each its own grammar:
//
//   orderbook_parser  ORDERBOOK mode (ENGINE=engine, PRODUCT='product', QUERY=(select))
//                               AT time_point | IN [RANGE](begin, end, duration | $timestamp)
//                               [MAX_LEVEL=n]
//   slippage_parser   SLIPPAGE((orderbook), side, quantity)
//
// - Only the first keyword fails softly; every later step is expected, each naming its own text
//   ("'('", "ENGINE", "'='", "','", "PRODUCT", "QUERY", "SELECT", "')'", "AT timestamp or IN
//   RANGE(start, end, duration or $timestamp)", "positive number", "floating point number") or
//   the description of its name list ("mode (one of TOP, FULL or COLLAPSED)", "engine (one of
//   COINBASE, CURRENEX or NASDAQ)", "side (one of BUY or SELL)"). Names fold case and check
//   nothing after them ("BUYER" reads BUY, then misses ',').
// - A product string without its quotes fails naming "'='", the text recorded before it; a
//   SLIPPAGE without ORDERBOOK inside its parentheses names "'('".
// - AT t becomes [t, t + 1 ns) with a zero step. MAX_LEVEL is an unsigned 32-bit decimal (0 is
//   accepted and means no limit, as an absent clause does). The quantity is any double as
//   written, NaN and infinities included.
// Built with the statement grammar over its slot (the SLIPPAGE grammar holds an ORDERBOOK grammar
// of its own, which holds a SELECT grammar), once per parse; neither copied nor moved.
#pragma once

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/lazy_grammar.h"
#include "query/grammar/select_parser.h"
#include "query/grammar/symbols_parser.h"
#include "query/grammar/time_point_parsers.h"
#include "query/grammar/time_range_parsers.h"
#include "query/tree/parsed_market_statements.h"

namespace mvl::query {

struct orderbook_parser : lex::qi::grammar<lex::iterator, ast::parsed_orderbook(), lex::skipper>,
                          expect_parser_base {
    lex::qi::rule<lex::iterator, ast::parsed_orderbook(), lex::skipper> start;
    symbols_parser<finance::execution_mode> modes;
    symbols_parser<finance::execution_engine_type> engines;
    quoted_string_parser product;
    lazy_grammar<select_parser> query;  // built once QUERY=( has matched
    timespec_parser point;
    grouped_time_range_parser grouped_range;
    lex::qi::rule<lex::iterator, grouped_time_interval(), lex::skipper> time_clause;

    explicit orderbook_parser(expectation_slot* slot);
    orderbook_parser(const orderbook_parser&) = delete;
    orderbook_parser& operator=(const orderbook_parser&) = delete;
};

struct slippage_parser : lex::qi::grammar<lex::iterator, ast::parsed_slippage(), lex::skipper>,
                         expect_parser_base {
    lex::qi::rule<lex::iterator, ast::parsed_slippage(), lex::skipper> start;
    symbols_parser<finance::order_side> sides;
    orderbook_parser orderbook;

    explicit slippage_parser(expectation_slot* slot);
    slippage_parser(const slippage_parser&) = delete;
    slippage_parser& operator=(const slippage_parser&) = delete;
};

}  // namespace mvl::query
