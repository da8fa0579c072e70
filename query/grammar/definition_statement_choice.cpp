#include "query/grammar/query_parser.h"
#include "query/grammar/statement_choice.h"

namespace mvl::query {

void query_parser::define_definition_statements() {
    using actions::store_statement;
    definition_statements = alter_table[store_statement()] | analyze[store_statement()] |
                            create_table[store_statement()] | delete_[store_statement()] |
                            drop_table[store_statement()];
}

}  // namespace mvl::query
