/*
 * Tries the double-quoted form first, then the raw one.
 */
#include "query/grammar/identifier_parsers.h"

namespace mvl::query {

identifier_parser::identifier_parser() : base_type(start, "identifier") {
    start = quoted.start | raw.start;
}

}  // namespace mvl::query
