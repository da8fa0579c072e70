// mvl::query::select_parser: one SELECT statement into an mvl::query::ast::parsed_select.
//
//   SELECT items [FROM tables [join]] [IN time_ranges] [PREWHERE c] [WHERE c] [RESTRICT TO ...]
//          [GROUP BY keys] [PIVOT ON item] [HAVING c] [ORDER BY items] [LIMIT n] [OFFSET n]
//
// - Only SELECT fails softly; then "'*', column_name or function(column_name), ..." is recorded
//   and the items are expected. Every clause is optional, read at its fixed place and at most
//   once; once its keyword has matched, the rest of it is expected. A clause out of order ends
//   the statement before it (the caller rejects what is left).
// - PIVOT records "ON column_name", LIMIT "max_rows_count", OFFSET "skipped_rows_count"; their
//   counts are unsigned 64-bit decimals (a sign, a word or an overflow fails hard).
// - An absent clause leaves its default: the whole time line, the condition true for PREWHERE,
//   WHERE and HAVING, restriction none, no pivot, empty lists, limit and offset 0.
// Built with the statement grammar over its slot (the ORDERBOOK grammar holds one of its own),
// once per parse; neither copied nor moved.
#pragma once

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/clause_parsers.h"
#include "query/grammar/client_function_parsers.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/join_clause_parser.h"
#include "query/grammar/lazy_grammar.h"
#include "query/grammar/ordering_clause_parsers.h"
#include "query/grammar/time_ranges_clause_parsers.h"
#include "query/tree/parsed_select.h"

namespace mvl::query {

struct select_parser : lex::qi::grammar<lex::iterator, ast::parsed_select(), lex::skipper>,
                       expect_parser_base {
    lex::qi::rule<lex::iterator, ast::parsed_select(), lex::skipper> start;
    client_functions_parser select_list;
    joined_from_parser from;
    time_ranges_spec_parser time_ranges;
    pre_where_parser prewhere;
    where_parser where;
    restrict_to_parser restriction;
    group_by_parser group_by;
    lazy_grammar<client_function_parser> pivot;  // built once PIVOT ON has matched
    having_parser having;
    order_by_parser order_by;

    explicit select_parser(expectation_slot* slot);
    select_parser(const select_parser&) = delete;
    select_parser& operator=(const select_parser&) = delete;
};

}  // namespace mvl::query
