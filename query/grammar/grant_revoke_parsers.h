// GRANT privileges ON tables TO users, and REVOKE privileges ON tables FROM users.
//
// - Only GRANT (REVOKE) fails softly. Then the privilege list (privileges_parser), exactly one
//   ASCII white-space byte right after it ("ON or ','": this rejects SELECTON and a dangling
//   ','), ON, the table list (from_parser), TO (FROM: "TO or ','" / "FROM or ','") and the user
//   list ("user, ...": identifiers separated by ',').
// - White space is classified on the byte value, never through the locale: 0x85 or 0xA0 after a
//   privilege is no white space whatever the locale says.
// Built with the statement grammar over its slot, once per parse; neither copied nor moved.
#pragma once

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/from_parsers.h"
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/privileges_parser.h"
#include "query/tree/parsed_grant.h"
#include "query/tree/parsed_revoke.h"

namespace mvl::query {

struct grant_parser : from_grammar::grammar<ast::parsed_grant>, expect_parser_base {
    from_grammar::rule<ast::parsed_grant> start;
    from_parser from;
    privileges_parser privileges;
    grantee_list_parser users;
    explicit grant_parser(expectation_slot* slot);
    grant_parser(const grant_parser&) = delete;
    grant_parser& operator=(const grant_parser&) = delete;
};

struct revoke_parser : from_grammar::grammar<ast::parsed_revoke>, expect_parser_base {
    from_grammar::rule<ast::parsed_revoke> start;
    from_parser from;
    privileges_parser privileges;
    grantee_list_parser users;
    explicit revoke_parser(expectation_slot* slot);
    revoke_parser(const revoke_parser&) = delete;
    revoke_parser& operator=(const revoke_parser&) = delete;
};

}  // namespace mvl::query
