// mvl::query::reload_user_config_parser: RELOAD USER CONFIG [ FROM FILE 'filename' ].
//
// Only RELOAD fails softly. "USER CONFIG" is expected after it (either word missing names that
// text); FROM is optional, and once it is read "FILE 'filename'" is expected. Without FROM the
// statement ends after CONFIG with an empty filename. The grammar only reads the name; the
// statement's execution reads the file (client/api/user_config_file.h).
// Built with the statement grammar, once per parse; neither copied nor moved.
#pragma once

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/identifier_parsers.h"
#include "query/tree/parsed_reload_user_config.h"

namespace mvl::query {

struct reload_user_config_parser
    : lex::qi::grammar<lex::iterator, ast::parsed_reload_user_config(), lex::skipper>,
      expect_parser_base {
    lex::qi::rule<lex::iterator, ast::parsed_reload_user_config(), lex::skipper> start;
    quoted_string_parser quoted_string;

    explicit reload_user_config_parser(expectation_slot* slot);
    reload_user_config_parser(const reload_user_config_parser&) = delete;
    reload_user_config_parser& operator=(const reload_user_config_parser&) = delete;

private:
    void constructor(expectation_slot* slot);
};

}  // namespace mvl::query
