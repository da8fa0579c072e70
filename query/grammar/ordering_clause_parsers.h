// The ordering and restriction clauses of SELECT:
//
//   ORDER BY item {, item}                 item := expression [ASC | DESC]
//   RESTRICT TO kind(column) [BY column]   kind := FIRST | LAST | MIN | MAX | ABS_MIN | ABS_MAX
//
// - Each fails softly when its first keyword is absent; after it everything is expected.
// - ORDER records "BY" before BY and "column_name [ASC or DESC], ..." before the items;
//   RESTRICT records "TO" before TO and "restriction(column_name)" before the rest, so every
//   failure after TO (an unknown kind, a missing parenthesis or column, BY without a column)
//   names that text.
// - Sort orders and restriction kinds fold case, take the longest name and check nothing after
//   it: "descending" reads DESC and leaves "ending", "maximum(" reads MAX and then misses '('.
// - Without BY the by-column is $timestamp. A ',' not followed by an item is left to the caller.
// Built with the SELECT grammar over its slot, once per parse; neither copied nor moved.
#pragma once

#include <vector>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/expression_parser.h"
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/lazy_grammar.h"
#include "query/tree/select_clauses.h"

namespace mvl::query {

namespace ordering_grammar {
template <class Attribute>
using rule = lex::qi::rule<lex::iterator, Attribute(), lex::skipper>;
template <class Attribute>
using grammar = lex::qi::grammar<lex::iterator, Attribute(), lex::skipper>;
template <class T>
using symbols = typename boost::proto::terminal<lex::ascii_symbols_parser<T>>::type;
}  // namespace ordering_grammar

struct order_by_parser : ordering_grammar::grammar<std::vector<ast::order_by_clause>>, expect_parser_base {
    ordering_grammar::rule<std::vector<ast::order_by_clause>> start;
    lazy_grammar<expression_parser> expression;  // built once ORDER BY has matched
    ordering_grammar::symbols<ast::sort_order> sort_orders;
    ordering_grammar::rule<ast::order_by_clause> item;

    explicit order_by_parser(expectation_slot* slot);
    order_by_parser(const order_by_parser&) = delete;
    order_by_parser& operator=(const order_by_parser&) = delete;
};

struct restrict_to_parser : ordering_grammar::grammar<ast::restrict_to_clause>, expect_parser_base {
    ordering_grammar::rule<ast::restrict_to_clause> start;
    ordering_grammar::symbols<kernel::restriction_type> restrictions;
    qualified_identifier_parser qualified_name;

    explicit restrict_to_parser(expectation_slot* slot);
    restrict_to_parser(const restrict_to_parser&) = delete;
    restrict_to_parser& operator=(const restrict_to_parser&) = delete;
};

}  // namespace mvl::query
