/*
 * Parses a RANGE with a step and turns it into a list of intervals during the parse. The rule's
 * locals carry the begin, the end and the step's position from one semantic action to the next,
 * and the action on the step combines them through generate_intervals. The calendar filters are
 * then read into the same spec.
 */
#include "query/grammar/time_ranges_clause_parsers.h"
#include "query/grammar/time_rule_actions.h"

namespace mvl::query {
namespace {

using time_actions::assign;
using time_actions::clear;
using time_actions::end_after_begin;
using time_actions::end_before_begin;
using time_actions::keep;
using time_actions::local;
using time_actions::set_field;
using time_actions::value_of;

// Where the next element begins, after whitespace; matches nothing.
struct position_parser : lex::qi::primitive_parser<position_parser> {
    template <class Context, class Iterator>
    struct attribute {
        using type = const char*;
    };
    template <class Iterator, class Context, class Skipper, class Attribute>
    bool parse(Iterator& first, const Iterator& last, Context&, const Skipper& skipper,
               Attribute& attr) const {
        // Skips whitespace itself before taking the pointer; otherwise a refusal would put its
        // caret on the blank before the step.
        lex::qi::skip_over(first, last, skipper);
        boost::spirit::traits::assign_to(first, attr);
        return true;
    }
    template <class Context>
    boost::spirit::info what(Context&) const {
        return boost::spirit::info("position");
    }
};

// Reads all three locals, so it must be attached to the last element of the sequence. An exception
// from generate_intervals leaves the parse and is reported by run_top_rule.
struct cut_by_step {
    template <class Context>
    void operator()(const time::duration& step, Context& context, bool&) const {
        value_of(context) = generate_intervals(local<0>(context), local<1>(context), step, local<2>(context));
    }
};

}  // namespace

time_ranges_generator_parser::time_ranges_generator_parser() : base_type(start, "time ranges generator") {
    const auto here = lex::as_terminal(position_parser());
    // The begin must be kept first because both offset actions compute the end from local 0.
    impl = point.start[keep<0>()] >> ',' >>
           (('-' >> duration.start)[end_before_begin()] | ('+' >> duration.start)[end_after_begin()] |
            point.start[keep<1>()]) >>
           ',' >> here[keep<2>()] >> duration.start[cut_by_step()];
    impl.name("time ranges impl");
    // The optional word cannot fail, so the parenthesis is expected even where RANGE is left out,
    // and a mismatch there is a hard failure.
    generator_range = -lex::word("RANGE") > ('(' >> impl >> ')')[assign()];
    start = lex::qi::eps[clear()] >> generator_range[set_field<&time_ranges_spec::ranges>()] >>
            -filters.with_months[set_field<&time_ranges_spec::months>()] >>
            -filters.with_days[set_field<&time_ranges_spec::weekdays>()] >>
            -filters.with_time[set_field<&time_ranges_spec::hours>()];
}

}  // namespace mvl::query
