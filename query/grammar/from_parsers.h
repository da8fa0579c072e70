// The table lists of the statements that name tables, each into an mvl::query::from_list.
//
//   from_parser:            entry { , entry }   entry := FIND(...) | name [AS alias]
//   from_qualified_parser:  entry { , entry }   entry := FIND(...) | AS_TABLES(FIND(...))
//                                                      | [qualifier.]name [AS alias]
// - The list records its text ("table_name or FIND(...), ..." or "table_name or FIND(...) or
//   AS_TABLES(FIND(...)), ...") and then requires an entry, so it never fails softly: an empty
//   list is a parse error naming that text.
// - A ',' not followed by an entry is given back with the whitespace before it.
// - FIND is tried first and, having no word boundary, claims any entry beginning with those four
//   letters ("findings" fails inside FIND; such a table is written in double quotes). In the
//   qualified list the distinct word AS_TABLES starts an AS_TABLES entry, which then requires
//   '(', FIND(...) and ')'; in the plain list AS_TABLES is a table name.
// - AS is a distinct word ("t ASa" is t without alias, "ASa" left) and then requires an alias
//   (a raw or double-quoted identifier). Names are lexemes: "db .t" is db, ".t" left.
// - Nothing here records a text besides the list's, so a failure after AS or inside AS_TABLES
//   names the list's text, or the one FIND recorded last.
// Built with the statement grammar over its slot, once per parse; neither copied nor moved.
#pragma once

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/find_parser.h"
#include "query/grammar/identifier_parsers.h"
#include "query/tree/table_source.h"

namespace mvl::query {

namespace from_grammar {
template <class Attribute>
using rule = lex::qi::rule<lex::iterator, Attribute(), lex::skipper>;
template <class Attribute>
using grammar = lex::qi::grammar<lex::iterator, Attribute(), lex::skipper>;
}  // namespace from_grammar

struct from_parser : from_grammar::grammar<from_list>, expect_parser_base {
    find_parser find;
    single_identifier_parser table_name;
    identifier_parser alias;
    from_grammar::rule<from_list> start;
    from_grammar::rule<named_identifier> named;
    from_grammar::rule<table_source> entry;

    explicit from_parser(expectation_slot* slot);
    from_parser(const from_parser&) = delete;
    from_parser& operator=(const from_parser&) = delete;
};

struct from_qualified_parser : from_grammar::grammar<from_list>, expect_parser_base {
    find_parser find;
    from_grammar::rule<as_tables_request> as_tables;
    qualified_identifier_parser table_name;
    identifier_parser alias;
    from_grammar::rule<from_list> start;
    from_grammar::rule<named_identifier> named;
    from_grammar::rule<table_source> entry;

    explicit from_qualified_parser(expectation_slot* slot);
    from_qualified_parser(const from_qualified_parser&) = delete;
    from_qualified_parser& operator=(const from_qualified_parser&) = delete;
};

}  // namespace mvl::query
