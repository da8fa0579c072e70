/*
 * Reads PREWHERE and then one condition; the text is recorded between them, so it describes a
 * missing condition.
 */
#include "query/grammar/clause_parsers.h"

namespace mvl::query {

pre_where_parser::pre_where_parser(expectation_slot* slot)
    : base_type(start, "PREWHERE"), expect_parser_base(slot) {
    start =
        lex::keyword("PREWHERE") > lex::expect_text(*this, condition_clause_text) > condition.or_condition;
}

}  // namespace mvl::query
