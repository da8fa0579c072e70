// Grammars of one time range, RANGE(begin, end), and of lists of ranges.
//
// - time_range_parser: RANGE(t, t | +d | -d) -> an interval, the two ends in ascending order;
//   t is a time point, d a calendar-and-clock duration applied on the calendar.
// - sub_time_range_parser: the IN range of a sub-select; each end may be a column (tried first,
//   so a bare word such as today is a column) and the end a signed duration, stored unresolved
//   (a '-' duration negated field by field).
// - grouped_time_range_parser: RANGE(t, end, d | $timestamp) of ORDERBOOK; the ends kept as
//   written, $timestamp a zero step.
// - multi_ranges_parser<R>: one range of R, or '[' ranges ',' ... ']' sorted with exact
//   duplicates removed (overlapping ranges stay).
// The word RANGE is optional and any case, with no word boundary; after it '(' body ')' is
// expected, so a range either matches or fails hard (no text recorded: the enclosing grammar's
// text is reported). ASCII whitespace is skipped before every token, never inside a time point
// or a duration. Built with the grammar that holds them, once per parse; not copied or moved.
#pragma once

#include <vector>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/datetime_duration_parser.h"
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/time_point_parsers.h"
#include "query/tree/grouped_time_interval.h"
#include "query/tree/sub_time_interval.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

namespace range_grammar {
template <class Attribute>
using rule = lex::qi::rule<lex::iterator, Attribute(), lex::skipper>;
template <class Attribute, class... Locals>
using local_rule = lex::qi::rule<lex::iterator, Attribute(), lex::qi::locals<Locals...>, lex::skipper>;
template <class Attribute>
using grammar = lex::qi::grammar<lex::iterator, Attribute(), lex::skipper>;
}  // namespace range_grammar

struct time_range_parser : range_grammar::grammar<time::interval> {
    using value_type = time::interval;
    timespec_parser point;
    datetime_duration_parser duration;
    range_grammar::local_rule<time::interval, timespec> impl;  // local: the begin
    range_grammar::rule<time::interval> start;
    time_range_parser();
    time_range_parser(const time_range_parser&) = delete;
    time_range_parser& operator=(const time_range_parser&) = delete;
};

struct sub_time_range_parser : range_grammar::grammar<sub_time_interval> {
    timespec_parser point;
    qualified_identifier_parser column;
    datetime_duration_parser duration;
    range_grammar::rule<time_bound> begin_operand;
    range_grammar::rule<time_end_bound> end_operand;
    range_grammar::rule<sub_time_interval> impl;
    range_grammar::rule<sub_time_interval> start;
    sub_time_range_parser();
    sub_time_range_parser(const sub_time_range_parser&) = delete;
    sub_time_range_parser& operator=(const sub_time_range_parser&) = delete;
};

struct grouped_time_range_parser : range_grammar::grammar<grouped_time_interval> {
    timespec_parser point;
    datetime_duration_parser duration;
    range_grammar::local_rule<grouped_time_interval, timespec, timespec> impl;  // locals: begin, end
    range_grammar::rule<grouped_time_interval> start;
    grouped_time_range_parser();
    grouped_time_range_parser(const grouped_time_range_parser&) = delete;
    grouped_time_range_parser& operator=(const grouped_time_range_parser&) = delete;
};

// Instantiated for time_range_parser and the three calendar range grammars.
template <class Range>
struct multi_ranges_parser : range_grammar::grammar<std::vector<typename Range::value_type>> {
    using list_type = std::vector<typename Range::value_type>;
    Range single;
    range_grammar::rule<list_type> ranges_list;
    range_grammar::rule<list_type> start;
    multi_ranges_parser();
    multi_ranges_parser(const multi_ranges_parser&) = delete;
    multi_ranges_parser& operator=(const multi_ranges_parser&) = delete;
};

// The interval of two time points in ascending order (equal points: as given).
time::interval make_interval(const timespec& a, const timespec& b) noexcept;
// Sorted ascending, exact duplicates removed.
void normalise_range_list(std::vector<time::interval>& list);
void normalise_range_list(std::vector<std::pair<int, int>>& list);
void normalise_range_list(std::vector<std::pair<std::int64_t, std::int64_t>>& list);

}  // namespace mvl::query
