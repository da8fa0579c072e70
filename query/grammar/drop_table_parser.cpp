/*
 * Wires the DROP TABLE rule in the constructor, passing the caller's slot on to the nested table
 * list so that both record into the same place.
 */
#include "query/grammar/drop_table_parser.h"

#include "query/grammar/statement_actions.h"

namespace mvl::query {

drop_table_parser::drop_table_parser(expectation_slot* slot)
    : base_type(start, "drop table"), expect_parser_base(slot), from(slot) {
    namespace qi = lex::qi;
    using actions::set_field;
    using lex::expect_text;
    using lex::keyword;
    using record = ast::parsed_drop_table;

    // qi::attr(false) consumes nothing and yields the flag for a text without IF; once IF has
    // matched, a missing EXISTS fails hard and never falls back to it.
    start = keyword("DROP") >
            ((expect_text(*this, "TABLE") >> keyword("TABLE")) >
             (((keyword("IF") > (expect_text(*this, "EXISTS") >> keyword("EXISTS"))) >> qi::attr(true)) |
              qi::attr(false))[set_field<&record::if_exists>()] > from.start[set_field<&record::tables>()]);
}

}  // namespace mvl::query
