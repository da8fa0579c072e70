// mvl::query::privileges_parser: the privilege list of GRANT and REVOKE, one or more privilege
// names separated by ',', folded into one mvl::auth::privilege by combine_privileges.
//
// - Names fold ASCII case (bytes 0x80 to 0xFF never match a letter) and the longest name wins,
//   with nothing checked after it: "SELECTED" reads SELECT and leaves "ED" for the statement,
//   whose white-space step rejects it.
// - The privilege grammar records its description ("privilege (one of DENIED, ... or ALL)")
//   before each name; a missing name fails softly. A ',' without a name after it is given back.
// Built with the statement grammar, once per parse; neither copied nor moved.
#pragma once

#include <list>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/symbols_parser.h"
#include "query/tree/privilege.h"

namespace mvl::query {

struct privileges_parser : lex::qi::grammar<lex::iterator, auth::privilege(), lex::skipper>,
                           expect_parser_base {
    template <class Attribute>
    using rule = lex::qi::rule<lex::iterator, Attribute(), lex::skipper>;

    rule<auth::privilege> start;
    symbols_parser<auth::privilege> privilege;
    rule<std::list<auth::privilege>> list;

    explicit privileges_parser(expectation_slot* slot);
    privileges_parser(const privileges_parser&) = delete;
    privileges_parser& operator=(const privileges_parser&) = delete;
};

}  // namespace mvl::query
