/*
 * Reads SHOW GRANTS ON and the tables after it.
 */
#include "query/grammar/show_table_parsers.h"
#include "query/grammar/statement_actions.h"

namespace mvl::query {

show_grants_parser::show_grants_parser(expectation_slot* slot)
    : base_type(start, "show grants on"), expect_parser_base(slot), from(slot) {
    using lex::keyword;
    // The text is recorded before GRANTS is tried, so it remains if no SHOW statement fits.
    start = (keyword("SHOW") >> lex::expect_text(*this, show_statements_text) >> keyword("GRANTS")) >
            keyword("ON") > from.start[actions::set_field<&ast::parsed_show_grants::tables>()];
}

}  // namespace mvl::query
