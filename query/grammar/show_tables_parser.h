// mvl::query::show_tables_parser: SHOW TABLES [ LIMIT max_count ].
//
// SHOW and TABLES fail softly, after "DISK_USAGE ON, GRANTS ON, TABLE or TABLES" is recorded
// (the text every SHOW grammar leaves when none matches). After LIMIT an unsigned 64-bit
// decimal number is expected ("max_count"); without LIMIT max_count is 0. Nothing is checked
// after the statement: "LIMIT10" is no keyword, so the statement ends before it.
// Built with the statement grammar, once per parse; neither copied nor moved.
#pragma once

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/show_statements.h"
#include "query/tree/parsed_show_tables.h"

namespace mvl::query {

struct show_tables_parser : lex::qi::grammar<lex::iterator, ast::parsed_show_tables(), lex::skipper>,
                            expect_parser_base {
    lex::qi::rule<lex::iterator, ast::parsed_show_tables(), lex::skipper> start;

    explicit show_tables_parser(expectation_slot* slot);
    show_tables_parser(const show_tables_parser&) = delete;
    show_tables_parser& operator=(const show_tables_parser&) = delete;
};

}  // namespace mvl::query
