/*
 * Reads hours and minutes with optional seconds and fraction, and yields nanoseconds since
 * midnight. The fields are limited in digits but not in range, so 99:99:99 is accepted as 362,439
 * seconds.
 */
#include <boost/fusion/include/at_c.hpp>

#include "query/grammar/time_point_parsers.h"
#include "query/grammar/time_rule_actions.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;
using boost::fusion::at_c;
using time_actions::assign;
using time_actions::value_of;

constexpr std::int64_t nanoseconds_per_minute = 60'000'000'000;

struct hours_and_minutes {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        // For 05:06 this is 5 * 60 + 6 = 306 minutes, or 18,360,000,000,000 ns.
        const std::int32_t minutes = at_c<0>(a) * 60 + at_c<1>(a);
        value_of(context) = minutes * nanoseconds_per_minute + at_c<2>(a);
    }
};
struct seconds_and_fraction {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        value_of(context) = at_c<0>(a) * timespec::nanoseconds_per_second + at_c<1>(a);
    }
};

}  // namespace

time_of_day_parser::time_of_day_parser() : base_type(start, "time") {
    // At most two digits are taken, so 05:067 reads as 05:06 and leaves the 7.
    const qi::uint_parser<std::uint32_t, 10, 1, 2> two_digits;
    hours = two_digits[assign()];
    minutes = two_digits[assign()];
    whole_seconds = two_digits[assign()];
    seconds_with_fraction =
        (whole_seconds >> (fraction.start | qi::attr(std::int64_t{0})))[seconds_and_fraction()];
    // A colon with no digit after it is given back: 05:06: reads five characters and counts zero
    // seconds.
    optional_seconds = (':' >> seconds_with_fraction)[assign()] | qi::attr(std::int64_t{0})[assign()];
    start = (hours >> ':' >> minutes >> optional_seconds)[hours_and_minutes()];
}

}  // namespace mvl::query
