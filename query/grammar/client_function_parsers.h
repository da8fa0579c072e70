// The items of a select list: expression [AS alias], one item or a list of them.
//
// - client_function_parser: one item. After the expression the distinct word AS is tried; once
//   it matched an alias (a qualified identifier) is expected, and only its column-name text is
//   kept ("x AS t.y" is named y). Without AS the name is empty; "x ASx" ends the item after x.
// - client_functions_parser: items separated by ','; a ',' not followed by an item is left to
//   the caller. At least one item.
// - Nothing here records a text: a hard failure names what the expression grammar or the
//   enclosing statement recorded last. A failing expression fails the item softly.
// Built with the statement grammar over its slot, once per parse; neither copied nor moved.
#pragma once

#include <vector>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/expression_parser.h"
#include "query/grammar/identifier_parsers.h"
#include "query/tree/named_expression.h"

namespace mvl::query {

struct client_function_parser : detail::grammar<client_function, lex::skipper>, expect_parser_base {
    expression_parser expression;
    detail::rule<client_function, lex::skipper> start;
    detail::rule<named_expression, lex::skipper> named;
    qualified_identifier_parser alias;

    explicit client_function_parser(expectation_slot* slot);
    client_function_parser(const client_function_parser&) = delete;
    client_function_parser& operator=(const client_function_parser&) = delete;
};

struct client_functions_parser : detail::grammar<std::vector<client_function>, lex::skipper>,
                                 expect_parser_base {
    detail::rule<std::vector<client_function>, lex::skipper> start;
    client_function_parser item;

    explicit client_functions_parser(expectation_slot* slot);
    client_functions_parser(const client_functions_parser&) = delete;
    client_functions_parser& operator=(const client_functions_parser&) = delete;
};

}  // namespace mvl::query
