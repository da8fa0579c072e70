/*
 * Reads a pair of range ends in parentheses, with or without RANGE before it, into a
 * sub_time_interval. Each end is a variant: alternative 0 is a column, 1 a time point and 2 a
 * signed duration, which only the second end accepts.
 */
#include <boost/fusion/include/at_c.hpp>

#include "query/grammar/time_range_parsers.h"
#include "query/grammar/time_rule_actions.h"
#include "runtime/time/duration_arithmetic.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;
using time_actions::assign;
using time_actions::assign_alternative;
using time_actions::value_of;

struct negated_duration {
    template <class Context>
    void operator()(const time::duration& d, Context& context, bool&) const {
        // Both signs end up in alternative 2, so the sign lives in the stored duration and not in
        // the variant's index.
        value_of(context).template emplace<2>(time::negate_duration(d));
    }
};
struct both_ends {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        value_of(context) = sub_time_interval{boost::fusion::at_c<0>(a), boost::fusion::at_c<1>(a)};
    }
};

}  // namespace

sub_time_range_parser::sub_time_range_parser() : base_type(start, "time range") {
    begin_operand = column.start[assign_alternative<0>()] | point.start[assign_alternative<1>()];
    end_operand = column.start[assign_alternative<0>()] | ('-' >> duration.start)[negated_duration()] |
                  ('+' >> duration.start)[assign_alternative<2>()] | point.start[assign_alternative<1>()];
    impl = (begin_operand >> ',' >> end_operand)[both_ends()];
    impl.name("sub time range impl");
    // The optional word cannot fail, so a missing parenthesis is a hard failure even when RANGE is
    // absent.
    start = -lex::word("RANGE") > ('(' >> impl >> ')')[assign()];
}

}  // namespace mvl::query
