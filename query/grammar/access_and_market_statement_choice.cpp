/*
 * Defines the alternatives for five statements, each of which stores its own result through
 * store_statement().
 */
#include "query/grammar/query_parser.h"
#include "query/grammar/statement_choice.h"

namespace mvl::query {

void query_parser::define_access_and_market_statements() {
    using actions::store_statement;
    using lex::keyword;
    // The first words differ and keyword() matches whole words only, so one text can match at most
    // one of them, in whatever order they stand.
    access_and_market_statements = lazy_statement(keyword("GRANT"), grant)[store_statement()] |
                                   lazy_statement(keyword("INSERT"), insert_table)[store_statement()] |
                                   lazy_statement(keyword("ORDERBOOK"), orderbook)[store_statement()] |
                                   lazy_statement(keyword("SLIPPAGE"), slippage)[store_statement()] |
                                   lazy_statement(keyword("NUKE"), nuke)[store_statement()];
}

}  // namespace mvl::query
