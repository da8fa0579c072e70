// mvl::query::delete_parser: DELETE FROM tables IN time_ranges [WHERE DUPLICATE [(columns)]]
// [WHERE condition].
//
// - DELETE, FROM (recorded "FROM") and IN (recorded "IN") each fail the statement softly, so
//   "DELETE t" and "DELETE FROM t" are no DELETE; after FROM the table list (from_parser) and
//   after IN the time ranges (time_ranges_spec_parser) are expected.
// - The duplicate clause is a plain sequence ("DUPLICATE" recorded before its word): WHERE
//   DUPLICATE alone is mode all_columns, with '(' mode listed_columns and the names up to ')'.
//   Inside the parentheses lists of names follow one another ("(a, b c)" is a, b, c; "()" is
//   none), each list recorded as "column_name or `)`". Anything else gives the position back to
//   WHERE, which the WHERE clause then reads as the start of a condition.
// - Both clauses may be written, in that order. Without them: mode none, no columns and the
//   condition true.
// Built with the statement grammar over its slot, once per parse; neither copied nor moved.
#pragma once

#include <string>
#include <vector>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/clause_parsers.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/from_parsers.h"
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/time_ranges_clause_parsers.h"
#include "query/tree/parsed_delete.h"

namespace mvl::query {

struct duplicate_clause_value {
    duplicate_type mode{duplicate_type::none};
    std::vector<std::string> columns;
};

struct delete_parser : detail::grammar<ast::parsed_delete, lex::skipper>, expect_parser_base {
    detail::rule<ast::parsed_delete, lex::skipper> start;
    from_parser from;
    time_ranges_spec_parser time_ranges;
    identifier_parser column;
    detail::rule<std::vector<std::string>, lex::skipper> column_lists;
    detail::rule<duplicate_clause_value, lex::skipper> duplicate_clause;
    where_parser where;

    explicit delete_parser(expectation_slot* slot);
    delete_parser(const delete_parser&) = delete;
    delete_parser& operator=(const delete_parser&) = delete;
};

}  // namespace mvl::query
