/*
 * Builds the grammar of a plain time range. The begin is parsed first and kept in local 0 of impl;
 * the action of whichever end form matches then combines it with a duration or a second point.
 * Each action goes through make_interval, so -1d after 2021-01-02 yields 1 to 2 January.
 */
#include "query/grammar/time_range_parsers.h"
#include "query/grammar/time_rule_actions.h"
#include "runtime/time/duration_arithmetic.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;
using time_actions::assign;
using time_actions::keep;
using time_actions::local;
using time_actions::value_of;

struct begin_minus {
    template <class Context>
    void operator()(const time::duration& d, Context& context, bool&) const {
        value_of(context) = make_interval(local<0>(context), time::subtract_duration(local<0>(context), d));
    }
};
struct begin_plus {
    template <class Context>
    void operator()(const time::duration& d, Context& context, bool&) const {
        value_of(context) = make_interval(local<0>(context), time::add_duration(local<0>(context), d));
    }
};
struct begin_to {
    template <class Context>
    void operator()(const timespec& end, Context& context, bool&) const {
        value_of(context) = make_interval(local<0>(context), end);
    }
};

}  // namespace

time_range_parser::time_range_parser() : base_type(start, "time range") {
    // keep<0> must run before the end is parsed, because all three end actions read that local. A
    // duration needs its sign: a bare 1d falls through to point.start and fails.
    impl = point.start[keep<0>()] >> ',' >> (('-' >> duration.start)[begin_minus()] |
                                             ('+' >> duration.start)[begin_plus()] | point.start[begin_to()]);
    impl.name("time ranges impl");
    start = -lex::word("RANGE") > ('(' >> impl >> ')')[assign()];
}

}  // namespace mvl::query
