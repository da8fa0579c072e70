/*
 * Reads SHOW DISK_USAGE ON and the tables after it.
 */
#include "query/grammar/show_table_parsers.h"
#include "query/grammar/statement_actions.h"

namespace mvl::query {

show_disk_usage_parser::show_disk_usage_parser(expectation_slot* slot)
    : base_type(start, "show disk_usage on"), expect_parser_base(slot), from(slot) {
    using lex::keyword;
    // Soft up to DISK_USAGE, so another SHOW statement can still be tried; from ON onwards a
    // failure is final.
    start = (keyword("SHOW") >> lex::expect_text(*this, show_statements_text) >> keyword("DISK_USAGE")) >
            keyword("ON") > from.start[actions::set_field<&ast::parsed_show_disk_usage::tables>()];
}

}  // namespace mvl::query
