// The one statement rule of GRANT and REVOKE, which differ only in their words and record; for
// their two translation units only.
#pragma once

#include <string_view>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/statement_actions.h"

namespace mvl::query::access_statement {

// Exactly one white-space byte, nothing skipped before it.
struct one_space_parser : lex::qi::primitive_parser<one_space_parser> {
    template <class Context, class Iterator>
    struct attribute {
        using type = boost::spirit::unused_type;
    };
    template <class Iterator, class Context, class Skipper, class Attribute>
    bool parse(Iterator& first, const Iterator& last, Context&, const Skipper&, Attribute&) const {
        if (first == last || !lex::is_space(*first)) return false;
        ++first;
        return true;
    }
    template <class Context>
    boost::spirit::info what(Context&) const {
        return boost::spirit::info("space");
    }
};

template <class Record, class Grammar>
void define(Grammar& g, std::string_view first_word, std::string_view users_word,
            std::string_view users_text) {
    namespace qi = lex::qi;
    using actions::set_field;
    using lex::expect_text;
    using lex::keyword;
    const auto one_space = lex::as_terminal(one_space_parser());
    g.start = keyword(first_word) > expect_text(g, "privilege, ...") >
              g.privileges.start[set_field<&Record::privileges>()] >
              qi::no_skip[expect_text(g, "ON or ','") >> one_space] > keyword("ON") >
              g.from.start[set_field<&Record::tables>()] > expect_text(g, users_text) > keyword(users_word) >
              expect_text(g, "user, ...") > g.users.start[set_field<&Record::users>()];
}

}  // namespace mvl::query::access_statement
