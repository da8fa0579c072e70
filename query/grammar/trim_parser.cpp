/*
 * Parses the TRIM statement by chaining the table list and time range grammars over one shared
 * slot, storing each result in a parsed_trim field.
 */
#include "query/grammar/trim_parser.h"

#include "query/grammar/statement_actions.h"

namespace mvl::query {

trim_parser::trim_parser(expectation_slot* slot)
    : base_type(start, "trim table"), expect_parser_base(slot), from(slot), time_ranges(slot) {
    namespace qi = lex::qi;
    using actions::set_field;
    using lex::expect_text;
    using lex::keyword;
    using record = ast::parsed_trim;

    // The attr branch consumes nothing and fills in the default; once IN has matched, a bad range
    // fails hard instead of falling back to it.
    start = (keyword("TRIM") > (expect_text(*this, "TABLE") >> keyword("TABLE"))) >
            (from.start[set_field<&record::tables>()] >>
             (((expect_text(*this, "IN") >> keyword("IN")) >
               time_ranges.start[set_field<&record::time_ranges>()]) |
              qi::attr(default_time_ranges())[set_field<&record::time_ranges>()]));
}

}  // namespace mvl::query
