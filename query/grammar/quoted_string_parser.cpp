/*
 * Reads text between single quotes; '' gives an empty string.
 */
#include "query/grammar/identifier_parsers.h"

namespace mvl::query {

quoted_string_parser::quoted_string_parser() : base_type(start, "quoted string") {
    namespace qi = lex::qi;
    using qi::standard::char_;
    // The escape is tried first, since the second branch would also take a backslash.
    start = qi::lit('\'') > qi::no_skip[*((qi::lit('\\') > char_) | (char_ - '\''))] > qi::lit('\'');
}

}  // namespace mvl::query
