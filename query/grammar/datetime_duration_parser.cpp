/*
 * Builds the grammar that reads durations such as "1d 2h 30min" and holds the arithmetic it relies
 * on. A term is a count joined to a unit; an action turns it into a time::duration with one kind
 * of field set, and the list rules sum these with add_duration. Calendar terms and clock terms
 * form separate lists, which start combines in that order. Clock units come from one table shared
 * through clock_units, and clock_length scales a unit by its count.
 */
#include "query/grammar/datetime_duration_parser.h"

#include <boost/fusion/include/at_c.hpp>

#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;
using actions::value_of;

// Keeps the value modulo 2^32, read as signed: 4294967297 becomes 1.
std::int32_t low32(std::uint64_t v) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

template <int Field, int Factor>
struct calendar_value {
    template <class Context>
    void operator()(std::int64_t n, Context& context, bool&) const {
        time::duration d;
        // The product is formed in unsigned arithmetic because signed overflow would be undefined.
        // Weeks use a factor of 7 and land in days, so 2w gives 14.
        std::int32_t v = low32(static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(Factor));
        if constexpr (Field == 0)
            d.years = v;
        else if constexpr (Field == 1)
            d.months = v;
        else
            d.days = v;
        value_of(context) = d;
    }
};

struct clock_value {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        const timespec length = clock_length(boost::fusion::at_c<1>(a), boost::fusion::at_c<0>(a));
        time::duration d;
        d.seconds = length.seconds;
        d.nanoseconds = length.nanoseconds;
        value_of(context) = d;
    }
};

// Adds to a zero duration where a plain copy might seem enough, so that a single term also follows
// the nanosecond rule of add_duration: -500ms alone comes out as zero.
struct first_term {
    template <class Context>
    void operator()(const time::duration& d, Context& context, bool&) const {
        value_of(context) = time::duration{};
        add_duration(value_of(context), d);
    }
};
struct next_term {
    template <class Context>
    void operator()(const time::duration& d, Context& context, bool&) const {
        add_duration(value_of(context), d);
    }
};
// Passes on a value that is already complete. A rule defined with = and semantic actions does not
// hand its attribute on by itself.
struct set_duration {
    template <class Context>
    void operator()(const time::duration& d, Context& context, bool&) const {
        value_of(context) = d;
    }
};
// Calendar fields from the calendar list, the clock part from the clock list.
struct with_clock {
    template <class Context>
    void operator()(const time::duration& d, Context& context, bool&) const {
        // Overwriting loses nothing, since calendar terms leave both clock fields at zero.
        value_of(context).seconds = d.seconds;
        value_of(context).nanoseconds = d.nanoseconds;
    }
};

}  // namespace

void add_duration(time::duration& a, const time::duration& b) noexcept {
    a.years = low32(static_cast<std::uint64_t>(static_cast<std::uint32_t>(a.years)) +
                    static_cast<std::uint32_t>(b.years));
    a.months = low32(static_cast<std::uint64_t>(static_cast<std::uint32_t>(a.months)) +
                     static_cast<std::uint32_t>(b.months));
    a.days = low32(static_cast<std::uint64_t>(static_cast<std::uint32_t>(a.days)) +
                   static_cast<std::uint32_t>(b.days));
    // Whole seconds are summed before the nanoseconds, so a negative part can borrow from them:
    // for "1s -500ms" the clock goes from 1 s to 0 s and 500,000,000 ns.
    timespec clock{static_cast<std::int64_t>(static_cast<std::uint64_t>(a.seconds) +
                                             static_cast<std::uint64_t>(b.seconds)),
                   a.nanoseconds};
    clock.add_nanoseconds(b.nanoseconds);
    a.seconds = clock.seconds;
    a.nanoseconds = clock.nanoseconds;
}

const lex::ascii_symbols_parser<timespec>& clock_units() {
    // As a function-local static the table is built on the first call, and threads that arrive
    // during the build wait for it.
    static const auto units = [] {
        lex::ascii_symbols_parser<timespec> table;
        table.add("h", timespec{3600, 0});
        table.add("hour", timespec{3600, 0});
        table.add("min", timespec{60, 0});
        table.add("minute", timespec{60, 0});
        table.add("s", timespec{1, 0});
        table.add("second", timespec{1, 0});
        table.add("ms", timespec{0, 1'000'000});
        table.add("millisecond", timespec{0, 1'000'000});
        table.add("us", timespec{0, 1'000});
        table.add("microsecond", timespec{0, 1'000});
        table.add("ns", timespec{0, 1});
        table.add("nanosecond", timespec{0, 1});
        return table;
    }();
    return units;
}

timespec clock_length(timespec unit, std::int64_t count) noexcept {
    // A negative count travels as its two's complement bits: for -2h, 3600 x (2^64 - 2) wraps to
    // -7200 seconds.
    return unit.multiply(static_cast<std::uint64_t>(count));
}

datetime_duration_parser::datetime_duration_parser() : base_type(start, "duration") {
    using lex::keyword;
    boost::proto::value(time_units) = clock_units();

    const auto space = lex::as_terminal(lex::ascii_space());
    // Needs at least one digit, accepts a sign, and fails when the number does not fit in 64 bits.
    count = qi::int_parser<std::int64_t, 10, 1, -1>();
    years = (count >> (keyword("years") | keyword("year") | keyword("y")))[calendar_value<0, 1>()];
    months = (count >> (keyword("months") | keyword("month") | keyword("mon")))[calendar_value<1, 1>()];
    weeks = (count >> (keyword("weeks") | keyword("week") | keyword("w")))[calendar_value<2, 7>()];
    days = (count >> (keyword("days") | keyword("day") | keyword("d")))[calendar_value<2, 1>()];
    calendar_term =
        years[set_duration()] | months[set_duration()] | weeks[set_duration()] | days[set_duration()];
    calendar_list = calendar_term[first_term()] >> *(+space >> calendar_term[next_term()]);
    // The ! predicate looks at the next character without consuming it. Without this check
    // "5hours" would match as 5hour and leave the s behind.
    clock_term = (count >> time_units >> !qi::standard::char_("0-9a-zA-Z_"))[clock_value()];
    clock_list = clock_term[first_term()] >> *(+space >> clock_term[next_term()]);
    // The | binds more loosely than >>, so this reads as a calendar list with an optional clock
    // list, or else a clock list alone. Hence "1h 1d" stops after 1h.
    start =
        calendar_list[set_duration()] >> -(+space >> clock_list[with_clock()]) | clock_list[set_duration()];
}

}  // namespace mvl::query
