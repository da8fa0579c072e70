/*
 * Defines the statement through the rule shared by access statements, given the words REVOKE and
 * FROM and its separator text.
 */
#include "query/grammar/access_statement_rule.h"
#include "query/grammar/grant_revoke_parsers.h"

namespace mvl::query {

revoke_parser::revoke_parser(expectation_slot* slot)
    : base_type(start, "revoke"), expect_parser_base(slot), from(slot), privileges(slot) {
    access_statement::define<ast::parsed_revoke>(*this, "REVOKE", "FROM", "FROM or ','");
}

}  // namespace mvl::query
