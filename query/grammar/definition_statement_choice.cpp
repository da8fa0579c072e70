/*
 * Chooses among the ALTER, ANALYZE, CREATE, DELETE and DROP statements by their first word and
 * stores the one that was parsed.
 */
#include "query/grammar/query_parser.h"
#include "query/grammar/statement_choice.h"

namespace mvl::query {

void query_parser::define_definition_statements() {
    using actions::store_statement;
    using lex::keyword;
    definition_statements = lazy_statement(keyword("ALTER"), alter_table)[store_statement()] |
                            lazy_statement(keyword("ANALYZE"), analyze)[store_statement()] |
                            lazy_statement(lex::word("CREATE"), create_table)[store_statement()] |
                            lazy_statement(keyword("DELETE"), delete_)[store_statement()] |
                            lazy_statement(keyword("DROP"), drop_table)[store_statement()];
}

}  // namespace mvl::query
