/*
 * Reads a time restriction, filling one time_ranges_spec field by field through set_field actions.
 * The sub-grammars share the caller's slot, except the calendar filters, which take none.
 */
#include "query/grammar/time_ranges_clause_parsers.h"
#include "query/grammar/time_rule_actions.h"

namespace mvl::query {

time_ranges_spec_parser::time_ranges_spec_parser(expectation_slot* slot)
    : base_type(start, "time range(s)"), expect_parser_base(slot), datepart(slot) {
    using lex::expect_text;
    using time_actions::clear;
    using time_actions::set_field;
    // eps consumes nothing and resets the value first, so an omitted filter ends up empty rather
    // than keeping the caller's data.
    start = lex::qi::eps[clear()] >> (expect_text(*this, "[RANGE(begin, end or +/-offset), ...]") >
                                      ranges.start[set_field<&time_ranges_spec::ranges>()]) >>
            -filters.with_months[set_field<&time_ranges_spec::months>()] >>
            -filters.with_days[set_field<&time_ranges_spec::weekdays>()] >>
            -filters.with_time[set_field<&time_ranges_spec::hours>()] >>
            -((expect_text(*this, "WITH") >> lex::keyword("WITH") >>
               datepart.start)[set_field<&time_ranges_spec::datepart>()]);
}

}  // namespace mvl::query
