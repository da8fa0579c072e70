/*
 * Parses a range of hours, written as a first time of day and then a signed duration or a second
 * time. The first time waits in local 0 until the second part selects the action that builds the
 * interval.
 */
#include "query/grammar/calendar_range_parsers.h"
#include "query/grammar/time_rule_actions.h"

namespace mvl::query {
namespace {

using time_actions::assign;
using time_actions::keep;
using time_actions::local;
using time_actions::value_of;

// Signed overflow is undefined, so the sum is taken unsigned, where it wraps modulo 2^64.
std::int64_t wrap_add(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

struct first_minus {
    template <class Context>
    void operator()(std::int64_t d, Context& context, bool&) const {
        // The duration is negated unsigned too, as plain negation overflows for the smallest
        // int64. With t = 100 and d = 30 the second argument is 70.
        const std::int64_t t = local<0>(context);
        value_of(context) = make_time_of_day_interval(
            t, wrap_add(t, static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(d))));
    }
};
struct first_plus {
    template <class Context>
    void operator()(std::int64_t d, Context& context, bool&) const {
        const std::int64_t t = local<0>(context);
        value_of(context) = make_time_of_day_interval(t, wrap_add(t, d));
    }
};
// Two times of day are kept as written: a second one before the first is the night between them.
struct first_to {
    template <class Context>
    void operator()(std::int64_t u, Context& context, bool&) const {
        value_of(context) = time::time_of_day_interval{local<0>(context), u};
    }
};

}  // namespace

hours_range_parser::hours_range_parser() : base_type(start, "hours range") {
    // Once a sign is read, a duration must follow.
    impl = time_of_day.start[keep<0>()] >
           (',' >> (('-' > clock_duration.start)[first_minus()] | ('+' > clock_duration.start)[first_plus()] |
                    time_of_day.start[first_to()]));
    impl.name("hours range impl");
    start = -lex::word("RANGE") > '(' > impl[assign()] > ')';
}

}  // namespace mvl::query
