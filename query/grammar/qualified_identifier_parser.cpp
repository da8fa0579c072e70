/*
 * Reads a name or '*', alone or as two parts joined by '.'.
 */
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/rule_actions.h"

namespace mvl::query {

qualified_identifier_parser::qualified_identifier_parser() : base_type(start, "qualified identifier") {
    namespace qi = lex::qi;
    name_or_star = qi::standard::string("*") | name.start;
    // The dotted form goes first: the single form would also match "t.c" and stop after "t".
    start = (name_or_star >> (qi::lit('.') > name_or_star))[actions::qualified_identifier()] |
            name_or_star[actions::column_identifier()];
}

}  // namespace mvl::query
