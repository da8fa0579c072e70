// mvl::query::alter_table_parser: ALTER TABLE tables followed by one of
//   ADD definition, ...            (no COLUMN word: "ADD COLUMN a INT64" reads COLUMN as a name)
//   DROP COLUMN name, ...
//   RENAME COLUMN name TO new_name, ...
// and mvl::query::column_renaming_parser, one "name TO new_name".
//
// - Only ALTER fails softly. Then TABLE ("TABLE"), the table list (from_parser) and, recorded
//   "ADD, DROP or RENAME", one form are expected; once a form's word matched, all of it is.
// - ADD records "column_name column_type, ..." and DROP COLUMN "column_name, ...", DROP and
//   RENAME "COLUMN" before COLUMN. A renaming records "column_name TO new_column_name", "TO" and
//   "new_column_name" before its elements. Definitions and renamings never fail softly, so a
//   ',' must be followed by a whole one; a ',' after the last dropped name is left over.
// Built with the statement grammar over its slot, once per parse; neither copied nor moved.
#pragma once

#include <string>
#include <vector>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/column_definition_parser.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/from_parsers.h"
#include "query/grammar/identifier_parsers.h"
#include "query/tree/column_description.h"
#include "query/tree/parsed_alter_table.h"

namespace mvl::query {

struct column_renaming_parser : detail::grammar<column_renaming, lex::skipper>, expect_parser_base {
    detail::rule<column_renaming, lex::skipper> start;
    identifier_parser name;

    explicit column_renaming_parser(expectation_slot* slot);
    column_renaming_parser(const column_renaming_parser&) = delete;
    column_renaming_parser& operator=(const column_renaming_parser&) = delete;
};

struct alter_table_parser : detail::grammar<ast::parsed_alter_table, lex::skipper>, expect_parser_base {
    detail::rule<ast::parsed_alter_table, lex::skipper> start;
    from_parser from;
    column_definition_parser column;
    column_renaming_parser renaming;
    identifier_parser name;
    detail::rule<std::vector<column_description>, lex::skipper> add_form;
    detail::rule<std::vector<std::string>, lex::skipper> drop_form;
    detail::rule<std::vector<column_renaming>, lex::skipper> rename_form;

    explicit alter_table_parser(expectation_slot* slot);
    alter_table_parser(const alter_table_parser&) = delete;
    alter_table_parser& operator=(const alter_table_parser&) = delete;
};

}  // namespace mvl::query
