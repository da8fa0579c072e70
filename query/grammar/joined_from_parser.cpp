/*
 * Records the FROM expectation text, then requires the join grammar through '>', so a mismatch
 * there is a hard failure.
 */
#include "query/grammar/join_clause_parser.h"

namespace mvl::query {

joined_from_parser::joined_from_parser(expectation_slot* slot)
    : base_type(start, "FROM clause"), expect_parser_base(slot), join(slot) {
    start = lex::expect_text(*this,
                             "table_name or FIND(...), ... [(LEFT or RIGHT or OUTER) ASOF JOIN table_name]") >
            join.start;
}

}  // namespace mvl::query
