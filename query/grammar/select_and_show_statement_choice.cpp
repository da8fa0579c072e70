/*
 * Tries REVOKE, SELECT and three SHOW statements in turn. "SHOW GRANTS" fails softly in the disk
 * usage grammar and is then read again from SHOW.
 */
#include "query/grammar/query_parser.h"
#include "query/grammar/statement_choice.h"

namespace mvl::query {

void query_parser::define_select_and_show_statements() {
    using actions::store_statement;
    select_and_show_statements = lazy_statement(lex::keyword("REVOKE"), revoke)[store_statement()] |
                                 select[store_statement()] | show_disk_usage[store_statement()] |
                                 show_grants[store_statement()] | show_table[store_statement()];
}

}  // namespace mvl::query
