// The SHOW statements over a table list, each its own grammar:
//   show_disk_usage_parser  SHOW DISK_USAGE ON tables
//   show_grants_parser      SHOW GRANTS ON tables
//   show_table_parser       SHOW TABLE tables
// - SHOW and the word after it fail softly, after "DISK_USAGE ON, GRANTS ON, TABLE or TABLES" is
//   recorded; a missing ON then fails naming that text. The table list is from_parser's (it
//   names "table_name or FIND(...), ..." itself).
// - TABLE is a distinct word, so it never takes the start of TABLES.
// Built with the statement grammar over its slot, once per parse; neither copied nor moved.
#pragma once

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/from_parsers.h"
#include "query/grammar/show_statements.h"
#include "query/tree/parsed_show_disk_usage.h"
#include "query/tree/parsed_show_grants.h"
#include "query/tree/parsed_show_table.h"

namespace mvl::query {

struct show_disk_usage_parser : from_grammar::grammar<ast::parsed_show_disk_usage>, expect_parser_base {
    from_grammar::rule<ast::parsed_show_disk_usage> start;
    from_parser from;
    explicit show_disk_usage_parser(expectation_slot* slot);
    show_disk_usage_parser(const show_disk_usage_parser&) = delete;
    show_disk_usage_parser& operator=(const show_disk_usage_parser&) = delete;
};

struct show_grants_parser : from_grammar::grammar<ast::parsed_show_grants>, expect_parser_base {
    from_grammar::rule<ast::parsed_show_grants> start;
    from_parser from;
    explicit show_grants_parser(expectation_slot* slot);
    show_grants_parser(const show_grants_parser&) = delete;
    show_grants_parser& operator=(const show_grants_parser&) = delete;
};

struct show_table_parser : from_grammar::grammar<ast::parsed_show_table>, expect_parser_base {
    from_grammar::rule<ast::parsed_show_table> start;
    from_parser from;
    explicit show_table_parser(expectation_slot* slot);
    show_table_parser(const show_table_parser&) = delete;
    show_table_parser& operator=(const show_table_parser&) = delete;
};

}  // namespace mvl::query
