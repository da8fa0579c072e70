/*
 * Without '.' the match fails softly; after it, a missing fraction fails hard.
 */
#include "query/grammar/time_point_parsers.h"

namespace mvl::query {

fraction_seconds_parser::fraction_seconds_parser() : base_type(start, "fraction seconds") {
    start = lex::qi::lit('.') > lex::as_terminal(fraction_uint_parser());
}

}  // namespace mvl::query
