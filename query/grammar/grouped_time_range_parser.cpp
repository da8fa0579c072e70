/*
 * Parses a time range with a grouping step. The two locals of the impl rule carry the bounds until
 * the step arrives, when grouped builds the interval from all three.
 */
#include "query/grammar/time_range_parsers.h"
#include "query/grammar/time_rule_actions.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;
using time_actions::assign;
using time_actions::end_after_begin;
using time_actions::end_before_begin;
using time_actions::keep;
using time_actions::local;
using time_actions::value_of;

struct grouped {
    template <class Context>
    void operator()(const time::duration& step, Context& context, bool&) const {
        value_of(context) = grouped_time_interval{local<0>(context), local<1>(context), step};
    }
};

}  // namespace

grouped_time_range_parser::grouped_time_range_parser() : base_type(start, "grouped time range") {
    // The step $timestamp yields a value-initialized duration.
    impl = point.start[keep<0>()] >> ',' >>
           (('-' >> duration.start)[end_before_begin()] | ('+' >> duration.start)[end_after_begin()] |
            point.start[keep<1>()]) >>
           ',' >>
           (duration.start[grouped()] | (lex::keyword("$timestamp") > qi::attr(time::duration{}))[grouped()]);
    impl.name("grouped time ranges impl");
    // The optional RANGE cannot fail, so a missing '(' is a hard failure even when RANGE is
    // absent.
    start = -lex::word("RANGE") > ('(' >> impl >> ')')[assign()];
}

}  // namespace mvl::query
