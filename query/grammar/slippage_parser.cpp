/*
 * Reads SLIPPAGE((orderbook), side, quantity) and stores the three parts in one record. Only the
 * word SLIPPAGE may fail softly; each later step is joined by > and fails hard.
 */
#include "query/grammar/market_statement_parsers.h"
#include "query/grammar/statement_actions.h"

namespace mvl::query {

slippage_parser::slippage_parser(expectation_slot* slot)
    : base_type(start, "SLIPPAGE"),
      expect_parser_base(slot),
      sides("side", finance::order_side_names, slot),
      orderbook(slot) {
    using actions::set_field;
    using record = ast::parsed_slippage;
    // Records the text before its token is tried, so that a hard failure at the token names it.
    const auto text = [this](std::string_view t) { return lex::expect_text(*this, t); };

    start = lex::keyword("SLIPPAGE") > (text("'('") >> '(') > (text("'('") >> '(') >
            orderbook[set_field<&record::orderbook>()] > (text("')'") >> ')') > (text("','") >> ',') >
            sides[set_field<&record::side>()] > (text("','") >> ',') > text("floating point number") >
            lex::real()[set_field<&record::quantity>()] > (text("')'") >> ')');
}

}  // namespace mvl::query
