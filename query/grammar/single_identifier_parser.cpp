/*
 * Adds no syntax of its own: what the name rule matches goes through the column_identifier action.
 */
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/rule_actions.h"

namespace mvl::query {

single_identifier_parser::single_identifier_parser() : base_type(start, "identifier") {
    start = name.start[actions::column_identifier()];
}

}  // namespace mvl::query
