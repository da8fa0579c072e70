/*
 * Puts the four groups of statements into one choice and wraps it with the texts and the end check
 * that a whole query needs. The sub-grammars share one slot, so a failure is described by
 * whichever text was recorded last.
 */
#include "query/grammar/query_parser.h"

#include "query/grammar/top_rule.h"

namespace mvl::query {

query_parser::query_parser()
    : base_type(start, "query"),
      alter_table(&slot),
      analyze(&slot),
      create_table(&slot),
      delete_(&slot),
      drop_table(&slot),
      insert_table(&slot),
      orderbook(&slot),
      slippage(&slot),
      nuke(&slot),
      select(&slot),
      show_grants(&slot),
      show_table(&slot),
      show_tables(&slot),
      show_disk_usage(&slot),
      grant(&slot),
      revoke(&slot),
      trim(&slot),
      update(&slot),
      reload_user_config(&slot) {
    using lex::expect_text;
    define_definition_statements();
    define_access_and_market_statements();
    define_select_and_show_statements();
    define_modification_statements();
    statement = definition_statements | access_and_market_statements | select_and_show_statements |
                modification_statements;
    // "end of input" replaces the statement's last text before ';' is tried, so in "SELECT a;;"
    // the second ';' is reported with it.
    start = expect_text(texts, statement_list_text) > statement > expect_text(texts, "end of input") >
            -lex::qi::lit(';') > lex::qi::eoi;
    install_error_handler(start, message, slot);
}

}  // namespace mvl::query
