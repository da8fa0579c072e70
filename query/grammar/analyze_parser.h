// mvl::query::analyze_parser: ANALYZE ( * | column, ... ) FROM tables [ IN time_ranges ].
//
// - Only ANALYZE fails softly; then the selection ("'*' or column_name, ..."), FROM ("FROM"),
//   the table list (from_parser) and, after the distinct word IN, the time ranges
//   (time_ranges_spec_parser) are expected.
// - '*' is complete by itself (an empty column list); column names are identifiers, so keywords
//   are names too: in "ANALYZE FROM t" FROM is the column and t then fails as the keyword FROM.
// - Without IN the record holds analyze_default_time_range(); "INTO" is no IN and is left over.
// Built with the statement grammar over its slot, once per parse; neither copied nor moved.
#pragma once

#include <string>
#include <vector>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/from_parsers.h"
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/time_ranges_clause_parsers.h"
#include "query/tree/parsed_analyze.h"

namespace mvl::query {

struct analyze_parser : from_grammar::grammar<ast::parsed_analyze>, expect_parser_base {
    from_grammar::rule<ast::parsed_analyze> start;
    from_grammar::rule<std::vector<std::string>> columns;
    identifier_parser identifier;
    from_parser from;
    time_ranges_spec_parser time_ranges;

    explicit analyze_parser(expectation_slot* slot);
    analyze_parser(const analyze_parser&) = delete;
    analyze_parser& operator=(const analyze_parser&) = delete;
};

}  // namespace mvl::query
