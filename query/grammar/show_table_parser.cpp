/*
 * The parentheses keep SHOW and TABLE in one soft sequence, so a mismatch there is no error; the >
 * after them makes a bad table list a hard failure.
 */
#include "query/grammar/show_table_parsers.h"
#include "query/grammar/statement_actions.h"

namespace mvl::query {

show_table_parser::show_table_parser(expectation_slot* slot)
    : base_type(start, "show table"), expect_parser_base(slot), from(slot) {
    using lex::keyword;
    start = (keyword("SHOW") >> lex::expect_text(*this, show_statements_text) >> keyword("TABLE")) >
            from.start[actions::set_field<&ast::parsed_show_table::tables>()];
}

}  // namespace mvl::query
