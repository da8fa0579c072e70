/*
 * Builds the list with %, which needs one item and restores an unfollowed comma.
 */
#include "query/grammar/client_function_parsers.h"

namespace mvl::query {

client_functions_parser::client_functions_parser(expectation_slot* slot)
    : base_type(start, "client functions"), expect_parser_base(slot), item(slot) {
    start = item.start % ',';
}

}  // namespace mvl::query
