/*
 * Reads the given keyword and then one condition; once the keyword has matched, a missing
 * condition fails hard.
 */
#include "query/grammar/clause_parsers.h"

namespace mvl::query {

condition_clause_parser::condition_clause_parser(expectation_slot* slot, const char* keyword)
    : base_type(start, keyword), expect_parser_base(slot) {
    start = lex::keyword(keyword) > lex::expect_text(*this, condition_clause_text) >
            lex::lazy_rule(condition, &condition_parser::or_condition);
}

}  // namespace mvl::query
