/*
 * Reads one or more names separated by ',' into a vector.
 */
#include "query/grammar/identifier_parsers.h"

namespace mvl::query {

grantee_list_parser::grantee_list_parser() : base_type(start, "grantee list") {
    start = name.start % ',';
}

}  // namespace mvl::query
