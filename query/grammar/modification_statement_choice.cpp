/*
 * Defines the rule that tries show_tables, TRIM, UPDATE and RELOAD in that order, each branch
 * storing its statement through the same action.
 */
#include "query/grammar/query_parser.h"
#include "query/grammar/statement_choice.h"

namespace mvl::query {

void query_parser::define_modification_statements() {
    using actions::store_statement;
    using lex::keyword;
    // A soft failure moves on to the next branch; a failed expectation ends the choice.
    modification_statements = show_tables[store_statement()] |
                              lazy_statement(keyword("TRIM"), trim)[store_statement()] |
                              lazy_statement(keyword("UPDATE"), update)[store_statement()] |
                              lazy_statement(keyword("RELOAD"), reload_user_config)[store_statement()];
}

}  // namespace mvl::query
