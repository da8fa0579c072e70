/*
 * Builds the grammar that turns the text of one time point into a timespec. Small actions convert
 * what a rule has matched, and the constructor wires them together. A written date passes from raw
 * fields (calendar_date) through a check (date) to the sum with a time of day (date_time), while
 * names and bare years take a direct path to start.
 */
#include <array>
#include <boost/fusion/include/at_c.hpp>
#include <utility>

#include "query/grammar/time_point_parsers.h"
#include "query/grammar/time_rule_actions.h"
#include "runtime/time/calendar.h"
#include "runtime/time/civil_days.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;
using boost::fusion::at_c;
using time_actions::assign;
using time_actions::value_of;

struct year_value {
    template <class Context>
    void operator()(std::uint32_t year, Context& context, bool&) const {
        value_of(context) = timespec_from_year(year);
    }
};
struct date_fields {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        value_of(context) = make_year_month_day(at_c<0>(a), at_c<1>(a), at_c<2>(a));
    }
};
// An impossible day fails the rule, which then consumes nothing.
struct real_date {
    // On failure the attribute is left unwritten, so no half-converted date reaches the caller.
    template <class Context>
    void operator()(const civil_date& date, Context& context, bool& pass) const {
        pass = is_real_date(date);
        if (pass) value_of(context) = timespec_from_date(date);
    }
};
// The clock's names are read here, at each parse, never when the grammar is built.
struct named_point {
    template <class Context>
    void operator()(time_point_name name, Context& context, bool&) const {
        value_of(context) = time_point_of(name);
    }
};
// The time of day arrives as nanoseconds since midnight: T24:00 is 86,400,000,000,000, which
// carries into the next day.
struct date_plus_time_of_day {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        timespec t = at_c<0>(a);
        value_of(context) = t.add_nanoseconds(at_c<1>(a));
    }
};

}  // namespace

timespec_parser::timespec_parser() : base_type(start, "timespec") {
    using name = time_point_name;
    static const auto names = lex::symbols_of<name>(
        std::array{std::pair{"epoch", name::epoch}, std::pair{"yesterday", name::yesterday},
                   std::pair{"today", name::today}, std::pair{"tomorrow", name::tomorrow},
                   std::pair{"now", name::now}, std::pair{"end_of_time", name::end_of_time}});
    boost::proto::value(points) = names;

    // Exactly four digits are taken, so "20210" matches as 2021 and leaves the 0 unread. The limit
    // also keeps the year within the 16 bits of civil_date.
    const qi::uint_parser<std::uint32_t, 10, 4, 4> four_digits;
    const qi::uint_parser<std::uint32_t, 10, 1, 2> two_digits;
    year = four_digits[year_value()];
    // No check happens here: 2021-02-30 gets through and is refused by date, after which year
    // reads 2021 and leaves "-02-30".
    calendar_date = (four_digits >> '-' >> two_digits >> '-' >> two_digits)[date_fields()];
    date = calendar_date[real_date()];
    date_time =
        (date >> (qi::lit('T') | 't') >> time_of_day.start >> -(qi::lit('Z') | 'z'))[date_plus_time_of_day()];
    // The first alternative that matches wins, so longer forms must precede their own prefixes;
    // with year ahead of date, 2021-01-01 would stop after 2021.
    start = (points >> -qi::lit("()"))[named_point()] | date_time[assign()] | date[assign()] | year[assign()];
}

}  // namespace mvl::query
