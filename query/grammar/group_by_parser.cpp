/*
 * Parses GROUP BY and its comma-separated keys.
 */
#include "query/grammar/clause_parsers.h"

namespace mvl::query {

group_by_parser::group_by_parser(expectation_slot* slot)
    : base_type(start, "GROUP BY"), expect_parser_base(slot) {
    using lex::expect_text;
    using lex::keyword;
    // Order matters: a key that the duration rule matches never reaches qualified_name.
    key = duration.start | qualified_name.start;
    start = keyword("GROUP") > (expect_text(*this, "BY") >> keyword("BY")) >
            expect_text(*this, "duration or column_name, ...") > (key % ',');
}

}  // namespace mvl::query
