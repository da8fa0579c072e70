#include "query/grammar/query_parser.h"
#include "query/grammar/statement_choice.h"

namespace mvl::query {

void query_parser::define_access_and_market_statements() {
    using actions::store_statement;
    access_and_market_statements = grant[store_statement()] | insert_table[store_statement()] |
                                   orderbook[store_statement()] | slippage[store_statement()] |
                                   nuke[store_statement()];
}

}  // namespace mvl::query
