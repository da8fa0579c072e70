// The two complete time restrictions, each into an mvl::query::time_ranges_spec.
//
// - time_ranges_spec_parser (after IN of SELECT, DELETE, TRIM, UPDATE, ANALYZE):
//     ranges [WITH MONTHS IN ...] [WITH DAYS IN ...] [WITH TIME IN ...] [WITH DATEPART(...)]
//   ranges being one RANGE(...) or a bracketed list. Records "[RANGE(begin, end or
//   +/-offset), ...]" before the ranges (so it never fails softly) and "WITH" before the
//   DATEPART part. Each optional part is tried once in this order; one written out of order is
//   left to the enclosing statement.
// - time_ranges_generator_parser (ASOF JOIN): RANGE(begin, end | +d | -d, step) cut into the
//   consecutive ranges of one step each, the last cut at the later end, then the same three
//   WITH filters (no DATEPART). Records nothing. An all-zero step gives the whole range; a step
//   that does not move time forward, or a cut into more than max_generated_ranges ranges, is
//   refused with a located query error (refused_query_text) instead of looping or exhausting
//   memory.
// Built with the statement grammar, once per parse; not copied or moved.
#pragma once

#include <cstddef>
#include <vector>

#include "query/grammar/calendar_range_parsers.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/time_range_parsers.h"
#include "query/tree/time_ranges_spec.h"

namespace mvl::query {

inline constexpr std::size_t max_generated_ranges = time::max_generated_intervals;

struct time_ranges_spec_parser : range_grammar::grammar<time_ranges_spec>, expect_parser_base {
    multi_ranges_parser<time_range_parser> ranges;
    calendar_filter_rules filters;
    datepart_parser datepart;
    range_grammar::rule<time_ranges_spec> start;
    explicit time_ranges_spec_parser(expectation_slot* slot);
    time_ranges_spec_parser(const time_ranges_spec_parser&) = delete;
    time_ranges_spec_parser& operator=(const time_ranges_spec_parser&) = delete;
};

struct time_ranges_generator_parser : range_grammar::grammar<time_ranges_spec> {
    timespec_parser point;
    datetime_duration_parser duration;
    // locals: begin, end, where the step begins
    range_grammar::local_rule<std::vector<time::interval>, timespec, timespec, const char*> impl;
    range_grammar::rule<std::vector<time::interval>> generator_range;
    calendar_filter_rules filters;
    range_grammar::rule<time_ranges_spec> start;
    time_ranges_generator_parser();
    time_ranges_generator_parser(const time_ranges_generator_parser&) = delete;
    time_ranges_generator_parser& operator=(const time_ranges_generator_parser&) = delete;
};

// The range between the two points (in either order) cut by step. Throws refused_query_text at
// `where` for a step that does not advance or a cut into more than max_generated_ranges.
std::vector<time::interval> generate_intervals(const timespec& a, const timespec& b,
                                               const time::duration& step, const char* where);

}  // namespace mvl::query
