// mvl::query::query_parser: the grammar of one query text: exactly one statement, then at most
// one ';', then nothing but whitespace.
//
// - The statements are tried in a fixed order (ALTER TABLE, ANALYZE, CREATE TABLE, DELETE, DROP
//   TABLE, GRANT, INSERT INTO, ORDERBOOK, SLIPPAGE, NUKE, REVOKE, SELECT, SHOW DISK_USAGE, SHOW
//   GRANTS, SHOW TABLE, SHOW TABLES, TRIM TABLE, UPDATE, RELOAD USER CONFIG); each one's record is
//   stored in the statement variant at its kind's index, whatever its place in that order.
// - Every failure is an expectation failure, reported into `message` by the start rule's error
//   handler: when no statement matches, at the first non-blank byte with the statement list text
//   (or the text a statement grammar recorded last before failing softly); after a statement,
//   with "end of input".
// - The choice is four sub-rules, each defined in a translation unit of its own.
// - Every statement grammar but SELECT's and the SHOW ones is built by the first text that starts
//   with its first word (lazy_statement): a thread whose statements are SELECTs never builds them.
// - Owns the slot that all its statement grammars record into. One object per parse, on the heap
//   of the parsing thread (it is large); rules refer to one another by address, so it is neither
//   copied nor moved. For grammar translation units only (pulls in Qi).
#pragma once

#include <string>

#include "query/grammar/alter_table_parsers.h"
#include "query/grammar/analyze_parser.h"
#include "query/grammar/ascii_primitives.h"
#include "query/grammar/create_table_parser.h"
#include "query/grammar/delete_parser.h"
#include "query/grammar/drop_table_parser.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/grant_revoke_parsers.h"
#include "query/grammar/insert_table_parser.h"
#include "query/grammar/lazy_grammar.h"
#include "query/grammar/market_statement_parsers.h"
#include "query/grammar/nuke_bucket_parser.h"
#include "query/grammar/reload_user_config_parser.h"
#include "query/grammar/select_parser.h"
#include "query/grammar/show_table_parsers.h"
#include "query/grammar/show_tables_parser.h"
#include "query/grammar/trim_parser.h"
#include "query/grammar/update_parser.h"
#include "query/tree/parsed_statement.h"

namespace mvl::query {

inline constexpr const char* statement_list_text =
    "ALTER TABLE, ANALYZE, CREATE TABLE, DELETE, DROP TABLE, INSERT INTO, ORDERBOOK, SLIPPAGE, NUKE, SELECT, "
    "UPDATE, SHOW GRANTS ON, SHOW TABLE, SHOW TABLES, SHOW DISK_USAGE, TRIM TABLE, GRANT or REVOKE, RELOAD "
    "USER "
    "CONFIG";

struct query_parser : lex::qi::grammar<lex::iterator, ast::parsed_statement(), lex::skipper> {
    using statement_rule = lex::qi::rule<lex::iterator, ast::parsed_statement(), lex::skipper>;

    expectation_slot slot;
    std::string message;
    statement_rule start;
    expect_parser_base texts{&slot};  // the top rule's own texts go to the same slot
    lazy_grammar<alter_table_parser> alter_table;
    lazy_grammar<analyze_parser> analyze;
    lazy_grammar<create_table_parser> create_table;
    lazy_grammar<delete_parser> delete_;
    lazy_grammar<drop_table_parser> drop_table;
    lazy_grammar<insert_table_parser> insert_table;
    lazy_grammar<orderbook_parser> orderbook;
    lazy_grammar<slippage_parser> slippage;
    lazy_grammar<nuke_bucket_parser> nuke;
    select_parser select;
    show_grants_parser show_grants;
    show_table_parser show_table;
    show_tables_parser show_tables;
    show_disk_usage_parser show_disk_usage;
    lazy_grammar<grant_parser> grant;
    lazy_grammar<revoke_parser> revoke;
    lazy_grammar<trim_parser> trim;
    lazy_grammar<update_parser> update;
    lazy_grammar<reload_user_config_parser> reload_user_config;
    // ALTER TABLE to DROP TABLE; GRANT to NUKE; REVOKE to SHOW TABLE; SHOW TABLES to RELOAD.
    statement_rule definition_statements;
    statement_rule access_and_market_statements;
    statement_rule select_and_show_statements;
    statement_rule modification_statements;
    statement_rule statement;

    query_parser();
    query_parser(const query_parser&) = delete;
    query_parser& operator=(const query_parser&) = delete;

private:
    void define_definition_statements();
    void define_access_and_market_statements();
    void define_select_and_show_statements();
    void define_modification_statements();
};

}  // namespace mvl::query
