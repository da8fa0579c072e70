/*
 * Reads an unquoted name made of ASCII letters, digits, '_' and '$'.
 */
#include "query/grammar/identifier_parsers.h"

namespace mvl::query {

raw_identifier_parser::raw_identifier_parser() : base_type(start, "identifier") {
    namespace qi = lex::qi;
    using qi::standard::char_;
    // A digit cannot come first: "a1" is a name, "1a" is not. The lexeme stops "a b" after "a".
    raw_name =
        qi::raw[qi::lexeme[(char_('a', 'z') | char_('A', 'Z') | char_('_') | char_('$')) >>
                           *(char_('a', 'z') | char_('A', 'Z') | char_('0', '9') | char_('_') | char_('$'))]];
    raw_name.name("raw identifier");
    start = raw_name;
}

}  // namespace mvl::query
