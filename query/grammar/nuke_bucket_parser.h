// mvl::query::nuke_bucket_parser: NUKE BUCKET WITH ( ID 'id' | OFFSET n FROM TABLE table ).
//
// - Only NUKE fails softly; later steps are expected, naming "BUCKET", "WITH", "ID or OFFSET",
//   "id", "offset", "FROM", "TABLE" and "table_name".
// - The offset is a signed 64-bit count of milliseconds, its sign glued to the digits; one out of
//   range fails ("offset").
// Built with the statement grammar, once per parse; neither copied nor moved.
#pragma once

#include <chrono>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/identifier_parsers.h"
#include "query/tree/parsed_nuke.h"

namespace mvl::query {

struct nuke_bucket_parser : lex::qi::grammar<lex::iterator, ast::parsed_nuke(), lex::skipper>,
                            expect_parser_base {
    lex::qi::rule<lex::iterator, ast::parsed_nuke(), lex::skipper> start;
    quoted_string_parser quoted_string;
    lex::qi::rule<lex::iterator, std::chrono::milliseconds()> offset;
    identifier_parser identifier;

    explicit nuke_bucket_parser(expectation_slot* slot);
    nuke_bucket_parser(const nuke_bucket_parser&) = delete;
    nuke_bucket_parser& operator=(const nuke_bucket_parser&) = delete;
};

}  // namespace mvl::query
