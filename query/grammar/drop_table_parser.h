// mvl::query::drop_table_parser: DROP TABLE [IF EXISTS] tables.
//
// Only DROP fails softly. Then TABLE (recorded "TABLE"; "DROP TABLES" fails here), after IF the
// word EXISTS (recorded "EXISTS") and the table list (from_parser, which records its own text)
// are expected.
// Built with the statement grammar over its slot, once per parse; neither copied nor moved.
#pragma once

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/from_parsers.h"
#include "query/grammar/identifier_parsers.h"
#include "query/tree/parsed_drop_table.h"

namespace mvl::query {

struct drop_table_parser : detail::grammar<ast::parsed_drop_table, lex::skipper>, expect_parser_base {
    detail::rule<ast::parsed_drop_table, lex::skipper> start;
    from_parser from;

    explicit drop_table_parser(expectation_slot* slot);
    drop_table_parser(const drop_table_parser&) = delete;
    drop_table_parser& operator=(const drop_table_parser&) = delete;
};

}  // namespace mvl::query
