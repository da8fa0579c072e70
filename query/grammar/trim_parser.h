// mvl::query::trim_parser: TRIM TABLE tables [IN time_ranges].
//
// Only TRIM fails softly. Then TABLE (recorded "TABLE") and the table list (from_parser) are
// expected; IN (recorded "IN") is optional, the time ranges after it expected
// (time_ranges_spec_parser records its own text). Without IN: default_time_ranges().
// Built with the statement grammar over its slot, once per parse; neither copied nor moved.
#pragma once

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/from_parsers.h"
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/time_ranges_clause_parsers.h"
#include "query/tree/parsed_trim.h"

namespace mvl::query {

struct trim_parser : detail::grammar<ast::parsed_trim, lex::skipper>, expect_parser_base {
    detail::rule<ast::parsed_trim, lex::skipper> start;
    from_parser from;
    time_ranges_spec_parser time_ranges;

    explicit trim_parser(expectation_slot* slot);
    trim_parser(const trim_parser&) = delete;
    trim_parser& operator=(const trim_parser&) = delete;
};

}  // namespace mvl::query
