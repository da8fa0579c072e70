// Lexical grammars of names and string literals, embedded by every statement grammar.
//
// - Each rule is a lexeme (declared without the skipper): whitespace is skipped once before it
//   and never inside; only the grantee list skips between its elements. None records an
//   expectation text.
// - raw identifier: an ASCII letter, '_' or '$', then letters, digits, '_' and '$'; the text as
//   written. Keywords are not excluded; a byte 0x80 to 0xFF ends the identifier.
// - quoted identifier: DQ, one or more characters (BS takes the next byte literally), DQ. After
//   the opening DQ everything is expected (empty, unterminated or a final BS fail hard).
// - quoted string: the same between single quotes, and it may be empty.
// - qualified identifier: name '.' name (no whitespace around '.'), or one name; '*' is a name.
// Each structure is built with the grammar that holds it, once per parse; not copied or moved.
#pragma once

#include <string>
#include <vector>

#include "query/grammar/ascii_primitives.h"
#include "query/tree/identifier.h"

namespace mvl::query {

namespace detail {
template <class Attribute, class Skipper = boost::spirit::unused_type>
using rule = lex::qi::rule<lex::iterator, Attribute(), Skipper>;
template <class Attribute, class Skipper = boost::spirit::unused_type>
using grammar = lex::qi::grammar<lex::iterator, Attribute(), Skipper>;
}  // namespace detail

struct raw_identifier_parser : detail::grammar<std::string> {
    detail::rule<std::string> raw_name;
    detail::rule<std::string> start;
    raw_identifier_parser();
    raw_identifier_parser(const raw_identifier_parser&) = delete;
    raw_identifier_parser& operator=(const raw_identifier_parser&) = delete;
};

struct quoted_identifier_parser : detail::grammar<std::string> {
    detail::rule<std::string> start;
    quoted_identifier_parser();
    quoted_identifier_parser(const quoted_identifier_parser&) = delete;
    quoted_identifier_parser& operator=(const quoted_identifier_parser&) = delete;
};

struct identifier_parser : detail::grammar<std::string> {
    detail::rule<std::string> start;
    raw_identifier_parser raw;
    quoted_identifier_parser quoted;
    identifier_parser();
    identifier_parser(const identifier_parser&) = delete;
    identifier_parser& operator=(const identifier_parser&) = delete;
};

struct single_identifier_parser : detail::grammar<identifier> {
    detail::rule<identifier> start;
    identifier_parser name;
    single_identifier_parser();
    single_identifier_parser(const single_identifier_parser&) = delete;
    single_identifier_parser& operator=(const single_identifier_parser&) = delete;
};

struct unquoted_identifier_parser : detail::grammar<identifier> {
    detail::rule<identifier> start;
    raw_identifier_parser raw;
    unquoted_identifier_parser();
    unquoted_identifier_parser(const unquoted_identifier_parser&) = delete;
    unquoted_identifier_parser& operator=(const unquoted_identifier_parser&) = delete;
};

struct qualified_identifier_parser : detail::grammar<identifier> {
    detail::rule<identifier> start;
    detail::rule<std::string> name_or_star;
    identifier_parser name;
    qualified_identifier_parser();
    qualified_identifier_parser(const qualified_identifier_parser&) = delete;
    qualified_identifier_parser& operator=(const qualified_identifier_parser&) = delete;
};

struct grantee_list_parser : detail::grammar<std::vector<std::string>, lex::skipper> {
    identifier_parser name;
    detail::rule<std::vector<std::string>, lex::skipper> start;
    grantee_list_parser();
    grantee_list_parser(const grantee_list_parser&) = delete;
    grantee_list_parser& operator=(const grantee_list_parser&) = delete;
};

struct quoted_string_parser : detail::grammar<std::string> {
    detail::rule<std::string> start;
    quoted_string_parser();
    quoted_string_parser(const quoted_string_parser&) = delete;
    quoted_string_parser& operator=(const quoted_string_parser&) = delete;
};

}  // namespace mvl::query
