// ALTER TABLE and CREATE TABLE are not built yet: until they are, their grammars never match, so
// such a statement fails like any unknown text (naming the statement list) and never yields a
// record.
#pragma once

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/tree/parsed_alter_table.h"
#include "query/tree/parsed_create_table.h"

namespace mvl::query {

template <class Record>
struct pending_statement_parser : lex::qi::grammar<lex::iterator, Record(), lex::skipper>,
                                  expect_parser_base {
    lex::qi::rule<lex::iterator, Record(), lex::skipper> start;
    explicit pending_statement_parser(expectation_slot* slot)
        : pending_statement_parser::base_type(start), expect_parser_base(slot) {
        start = !lex::qi::eps;
    }
};

using alter_table_parser = pending_statement_parser<ast::parsed_alter_table>;
using create_table_parser = pending_statement_parser<ast::parsed_create_table>;

}  // namespace mvl::query
