/*
 * Builds the GRANT rule from the shared access statement definition, supplying its verb, its word
 * before the users and that step's text.
 */
#include "query/grammar/access_statement_rule.h"
#include "query/grammar/grant_revoke_parsers.h"

namespace mvl::query {

grant_parser::grant_parser(expectation_slot* slot)
    : base_type(start, "grant"), expect_parser_base(slot), from(slot), privileges(slot) {
    access_statement::define<ast::parsed_grant>(*this, "GRANT", "TO", "TO or ','");
}

}  // namespace mvl::query
