#include "query/grammar/query_parser.h"
#include "query/grammar/statement_choice.h"

namespace mvl::query {

void query_parser::define_modification_statements() {
    using actions::store_statement;
    modification_statements = show_tables[store_statement()] | trim[store_statement()] |
                              update[store_statement()] | reload_user_config[store_statement()];
}

}  // namespace mvl::query
