/*
 * Reads a name between double quotes, blanks included.
 */
#include "query/grammar/identifier_parsers.h"

namespace mvl::query {

quoted_identifier_parser::quoted_identifier_parser() : base_type(start, "quoted identifier string") {
    namespace qi = lex::qi;
    using qi::standard::char_;
    // At least one character is required, so "" fails hard.
    start = qi::lit('"') > qi::no_skip[+((qi::lit('\\') > char_) | (char_ - '"'))] > qi::lit('"');
}

}  // namespace mvl::query
