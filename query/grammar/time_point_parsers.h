// The time point grammar: mvl::query::timespec_parser reads one time point, the single format of
// time literals in the whole system, into an mvl::timespec (UTC; nanoseconds 0 to 999,999,999).
//
// Forms, tried in this order (no whitespace anywhere inside; T and Z in either case):
//   point name ["()"]           epoch, yesterday, today, tomorrow, now, end_of_time (any case;
//                               longest name, no word boundary: "todays" reads today)
//   YYYY-M[M]-D[D]Thh:mm[:ss[.f]][Z]   midnight of the date plus the time of day
//   YYYY-M[M]-D[D]              midnight of the date; only real days (else the year form runs)
//   YYYY                        1 January of that year
// - The time of day (time_of_day_parser) takes one or two digits per field with no range check
//   (24:00 is the next midnight); a fraction only after seconds, its first nine digits kept.
// - Soft failures leave the position unchanged. The one hard failure is a '.' after the seconds
//   without digits that fit 64 bits: an expectation failure described as "fraction uint".
// - "now", "today", "yesterday" and "tomorrow" are read when they are parsed, all from one clock
//   reading: the reading of the parse_clock active on this thread (one per parse), or a reading
//   of their own when none is. A parser built once thus serves parse after parse.
// A parser is used by one thread at a time; its rules refer to each other by address, so it is
// neither copied nor moved.
#pragma once

#include <cstdint>

#include "query/grammar/ascii_primitives.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

namespace time_grammar {
template <class Attribute>
using rule = lex::qi::rule<lex::iterator, Attribute()>;
template <class Attribute>
using grammar = lex::qi::grammar<lex::iterator, Attribute()>;
}  // namespace time_grammar

// One or more decimal digits after a decimal point, as nanoseconds: the first nine digits, later
// ones dropped; a digit string whose value exceeds 2^64 - 1 does not match.
struct fraction_uint_parser : lex::qi::primitive_parser<fraction_uint_parser> {
    template <class Context, class Iterator>
    struct attribute {
        using type = std::int64_t;
    };
    static bool read(const char*& first, const char* last, std::int64_t& nanoseconds) noexcept;
    template <class Iterator, class Context, class Skipper, class Attribute>
    bool parse(Iterator& first, const Iterator& last, Context&, const Skipper& skipper,
               Attribute& attr) const {
        lex::qi::skip_over(first, last, skipper);
        std::int64_t value = 0;
        if (!read(first, last, value)) return false;
        boost::spirit::traits::assign_to(value, attr);
        return true;
    }
    template <class Context>
    boost::spirit::info what(Context&) const {
        return boost::spirit::info("fraction uint");
    }
};

struct fraction_seconds_parser : time_grammar::grammar<std::int64_t> {
    time_grammar::rule<std::int64_t> start;
    fraction_seconds_parser();
    fraction_seconds_parser(const fraction_seconds_parser&) = delete;
    fraction_seconds_parser& operator=(const fraction_seconds_parser&) = delete;
};

// hh:mm[:ss[.f]] as nanoseconds since midnight.
struct time_of_day_parser : time_grammar::grammar<std::int64_t> {
    time_grammar::rule<std::int32_t> hours;
    time_grammar::rule<std::int32_t> minutes;
    time_grammar::rule<std::int64_t> optional_seconds;
    time_grammar::rule<std::int64_t> seconds_with_fraction;
    time_grammar::rule<std::int64_t> whole_seconds;
    fraction_seconds_parser fraction;
    time_grammar::rule<std::int64_t> start;
    time_of_day_parser();
    time_of_day_parser(const time_of_day_parser&) = delete;
    time_of_day_parser& operator=(const time_of_day_parser&) = delete;
};

// The named time points; the clock's names become instants only when they are parsed.
enum class time_point_name : std::uint8_t { epoch, yesterday, today, tomorrow, now, end_of_time };
using special_time_points = boost::proto::terminal<lex::ascii_symbols_parser<time_point_name>>::type;

struct timespec_parser : time_grammar::grammar<timespec> {
    time_grammar::rule<timespec> start;
    time_grammar::rule<timespec> year;
    time_grammar::rule<civil_date> calendar_date;
    time_grammar::rule<timespec> date;
    time_grammar::rule<timespec> date_time;
    special_time_points points;
    time_of_day_parser time_of_day;
    timespec_parser();
    timespec_parser(const timespec_parser&) = delete;
    timespec_parser& operator=(const timespec_parser&) = delete;
};

// One reading of the wall clock shared by every time point parsed on this thread while the object
// lives, so that all occurrences of "now" in one parse are the same instant. Scopes nest: an inner
// one keeps the outer reading. The second form fixes the reading (in 100-nanosecond ticks since
// the epoch) instead of reading the clock, unless an outer scope is active.
class parse_clock {
public:
    parse_clock();
    explicit parse_clock(std::int64_t ticks);
    ~parse_clock();
    parse_clock(const parse_clock&) = delete;
    parse_clock& operator=(const parse_clock&) = delete;
    // The active reading in 100-nanosecond ticks since the epoch, or a fresh one.
    static std::int64_t ticks();

private:
    parse_clock* outer_;
    std::int64_t ticks_;
};

// Conversions of the rules.
// The instant of a name: the clock's names from parse_clock::ticks().
timespec time_point_of(time_point_name name);
timespec timespec_from_year(std::uint32_t year) noexcept;
civil_date make_year_month_day(std::uint32_t year, std::uint32_t month, std::uint32_t day) noexcept;
timespec timespec_from_date(const civil_date& date) noexcept;
// Month 1 to 12 and a day of that month (proleptic Gregorian; year 0 is a leap year).
bool is_real_date(const civil_date& date) noexcept;

}  // namespace mvl::query
