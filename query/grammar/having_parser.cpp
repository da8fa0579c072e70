/*
 * Parses HAVING and then requires a condition, recording the clause's expected text before it.
 */
#include "query/grammar/clause_parsers.h"

namespace mvl::query {

having_parser::having_parser(expectation_slot* slot) : base_type(start, "HAVING"), expect_parser_base(slot) {
    start = lex::keyword("HAVING") > lex::expect_text(*this, condition_clause_text) > condition.or_condition;
}

}  // namespace mvl::query
