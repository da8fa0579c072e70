/*
 * Passes the raw identifier rule's result through column_identifier() to produce the attribute.
 */
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/rule_actions.h"

namespace mvl::query {

unquoted_identifier_parser::unquoted_identifier_parser() : base_type(start, "identifier") {
    start = raw.start[actions::column_identifier()];
}

}  // namespace mvl::query
