// mvl::query::column_definition_parser: name type [ ( symbol_table ) ], as CREATE TABLE and
// ALTER TABLE ... ADD declare a column, into an mvl::query::column_description.
//
// - "column_name" is recorded before anything is read, so the rule never fails softly: a
//   missing name fails hard naming it, a missing or unknown type names the column-type
//   description ("column_type (one of BINARY, ... or SYMBOL)"), and after '(' the name and ')'
//   are expected under that same description.
// - Names are identifiers (raw or double-quoted, keywords included: "from DOUBLE"); the type is
//   read with nothing checked after it ("timestamps" is TIMESTAMP, then "s").
// - Any type may carry a symbol table; the statement's runner decides ("x DOUBLE(t)" keeps t).
// Built with the statement grammar over its slot, once per parse; neither copied nor moved.
#pragma once

#include <string>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/symbols_parser.h"
#include "query/tree/column_description.h"

namespace mvl::query {

struct column_definition_parser : lex::qi::grammar<lex::iterator, column_description(), lex::skipper>,
                                  expect_parser_base {
    lex::qi::rule<lex::iterator, column_description(), lex::skipper> start;
    identifier_parser name;
    symbols_parser<kernel::column_type> types;
    identifier_parser symtable;

    explicit column_definition_parser(expectation_slot* slot);
    column_definition_parser(const column_definition_parser&) = delete;
    column_definition_parser& operator=(const column_definition_parser&) = delete;
};

}  // namespace mvl::query
