/*
 * Parses WHERE and its condition; after the keyword, a missing condition is a hard failure.
 */
#include "query/grammar/clause_parsers.h"

namespace mvl::query {

where_parser::where_parser(expectation_slot* slot) : base_type(start, "WHERE"), expect_parser_base(slot) {
    start = lex::keyword("WHERE") > lex::expect_text(*this, condition_clause_text) > condition.or_condition;
}

}  // namespace mvl::query
