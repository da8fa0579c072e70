// mvl::query::datetime_duration_parser: a length of time written as counts glued to unit words,
// e.g. "1y 2mon 3w 4d 5h 6min 7s 8ms 9us 10ns", into an mvl::time::duration.
//
// - A term is a signed 64-bit count directly followed by a unit word that no identifier character
//   follows. Calendar words (years/year/y, months/month/mon, weeks/week/w, days/day/d) store their
//   count's low 32 bits (weeks: 7 x count in 32 bits). Clock words take the longest unit name
//   that matches (h, hour, min, minute, s, second, ms, millisecond, us, microsecond, ns,
//   nanosecond; case-insensitive) and fail when an identifier character follows it ("5hours").
// - A list is terms separated by whitespace (ASCII 0x09-0x0D, 0x20), summed: calendar fields and
//   seconds add (wrapping), nanoseconds are added with the time point's nanosecond addition,
//   which carries whole seconds and floors a negative result at zero. Calendar terms come first,
//   then clock terms; whitespace not followed by a term is left unconsumed.
// - No skipping inside (a skipping caller skips once before it); never fails hard.
// mvl::query::time_duration_parser reads the clock terms alone, the same way, into a signed
// 64-bit count of nanoseconds (plain wrapping sums, so "-1500ms" stays -1,500,000,000).
// Built with the grammar that holds them, once per parse; not copied or moved.
#pragma once

#include <cstdint>

#include "query/grammar/ascii_primitives.h"
#include "runtime/time/calendar.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

struct datetime_duration_parser : lex::qi::grammar<lex::iterator, time::duration()> {
    template <class Attribute>
    using rule = lex::qi::rule<lex::iterator, Attribute()>;

    rule<std::int64_t> count;
    rule<time::duration> years, months, weeks, days;
    rule<time::duration> calendar_term;
    rule<time::duration> calendar_list;
    boost::proto::terminal<lex::ascii_symbols_parser<timespec>>::type time_units;
    rule<time::duration> clock_term;
    rule<time::duration> clock_list;
    rule<time::duration> start;

    datetime_duration_parser();
    datetime_duration_parser(const datetime_duration_parser&) = delete;
    datetime_duration_parser& operator=(const datetime_duration_parser&) = delete;
};

struct time_duration_parser : lex::qi::grammar<lex::iterator, std::int64_t()> {
    template <class Attribute>
    using rule = lex::qi::rule<lex::iterator, Attribute()>;

    rule<std::int64_t> count;
    boost::proto::terminal<lex::ascii_symbols_parser<timespec>>::type time_units;
    rule<std::int64_t> clock_term;
    rule<std::int64_t> start;

    time_duration_parser();
    time_duration_parser(const time_duration_parser&) = delete;
    time_duration_parser& operator=(const time_duration_parser&) = delete;
};

// a += b as the duration lists sum their terms.
void add_duration(time::duration& a, const time::duration& b) noexcept;

// The twelve clock unit names (h ... nanosecond) with their lengths, in their fixed order: one
// table for the process, never changed once built.
const lex::ascii_symbols_parser<timespec>& clock_units();
// unit x count, wrapping in 64 bits; the nanoseconds keep the sign of the product.
timespec clock_length(timespec unit, std::int64_t count) noexcept;

}  // namespace mvl::query
