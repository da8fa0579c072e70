// mvl::query::find_parser: reads one FIND(...) entry search into an mvl::query::find_request.
//
//   FIND ( condition { AND condition } [ , RECURSIVE = TRUE | FALSE ] )
//   condition := TAG = pieces | NOT TAG = pieces | PREFIX = 'text' | SUFFIX = 'text' | TYPE = name
//   pieces := piece { || piece }      piece := 'text' | $table
//
// - Keywords and "||" fold ASCII case and are not checked for a word boundary: "findings" starts
//   with FIND (and then fails hard for want of '('), "'a'ANDTAG" reads AND TAG.
// - Only FIND itself, and the first word of a condition, fail softly; everything after them is
//   expected, and the texts recorded before each expected element are those of the error report
//   ("(find_expression AND ...)", "TYPE, PREFIX, TAG or NOT TAG", "'='", "quoted_tag_name",
//   "quoted_prefix_name", "quoted_suffix_name", the entry-type names' description, "TAG",
//   "RECURSIVE", "TRUE or FALSE", "AND or ')'", "'||'").
// - A dangling "||" is given back; adjacent literal pieces are joined into one.
// - Not recursive. Built with the grammar that holds it, for one parse; a null slot records
//   nothing. Neither copied nor moved.
#pragma once

#include <cstdint>
#include <vector>

#include "client/wire/find_request.h"
#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/symbols_parser.h"

namespace mvl::query {

struct find_parser : lex::qi::grammar<lex::iterator, find_request(), lex::skipper>, expect_parser_base {
    template <class Attribute>
    using rule = lex::qi::rule<lex::iterator, Attribute(), lex::skipper>;

    symbols_parser<std::uint8_t> entry_type_names;
    quoted_string_parser quoted_string;
    identifier_parser identifier;
    rule<std::vector<tag_part>> tag_name;
    rule<find_request::tag> tag;
    rule<find_request::prefix> prefix;
    rule<find_request::suffix> suffix;
    rule<find_request::entry_type> type;
    rule<find_request::condition> condition;
    rule<find_request::condition> not_tag;
    rule<bool> recursive_option;
    rule<find_request> start;

    explicit find_parser(expectation_slot* slot);
    find_parser(const find_parser&) = delete;
    find_parser& operator=(const find_parser&) = delete;
};

}  // namespace mvl::query
