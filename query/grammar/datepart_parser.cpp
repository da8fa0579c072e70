/*
 * Builds the grammar for a condition on one calendar part of a timestamp, such as DATEPART(year,
 * $timestamp) >= 2020, and turns it into a time::datepart_spec. The constructor fills the name
 * tables first and then defines two forms: one compares the weekday with a weekday name, the other
 * compares a part with a number.
 */
#include <boost/fusion/include/at_c.hpp>

#include "query/grammar/calendar_range_parsers.h"
#include "query/grammar/time_rule_actions.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;
using boost::fusion::at_c;
using time_actions::assign;
using time_actions::value_of;

// The word weekday yields no attribute, so the part is set here and the attributes are just the
// relationship and the weekday.
struct weekday_condition {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        value_of(context) = time::datepart_spec{time::datepart::weekday, at_c<0>(a), at_c<1>(a)};
    }
};
struct part_condition {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        value_of(context) = time::datepart_spec{at_c<0>(a), at_c<1>(a), at_c<2>(a)};
    }
};

}  // namespace

datepart_parser::datepart_parser(expectation_slot* slot)
    : base_type(start, "datepart"), expect_parser_base(slot) {
    using lex::expect_text;
    using lex::keyword;
    datepart_names.add("year", time::datepart::year)("month", time::datepart::month)(
        "weekday", time::datepart::weekday)("day", time::datepart::day);
    relationship_names.add("=", time::relationship::equal)("!=", time::relationship::not_equal)(
        "<", time::relationship::less)("<=", time::relationship::less_equal)(
        ">", time::relationship::greater)(">=", time::relationship::greater_equal);
    // Each name is passed as a begin and end pointer, so it need not end in a null character.
    for (const auto& [name, value] : weekday_names)
        weekdays.add(name.data(), name.data() + name.size(), value);

    // A Proto expression refers to its temporary operands, which end with the statement. Without
    // deep_copy these variables would hold dangling references when the forms below use them.
    const auto comma = boost::proto::deep_copy(expect_text(*this, "','") >> ',');
    const auto timestamp = boost::proto::deep_copy(expect_text(*this, "$timestamp") >> keyword("$timestamp"));
    const auto close = boost::proto::deep_copy(expect_text(*this, "')'") >> ')');
    weekday_form = (lex::word("weekday") > comma > timestamp > close > relationship_names >
                    weekdays)[weekday_condition()];
    general_form = (datepart_names > comma > timestamp > close > relationship_names >
                    qi::int_parser<std::int32_t, 10, 1, -1>())[part_condition()];
    // weekday_form has to come first: weekday is also in datepart_names, and general_form would go
    // on to read a number after it.
    start = ((expect_text(*this, "DATEPART") >> keyword("DATEPART")) > (expect_text(*this, "'('") >> '(') >
             (weekday_form | general_form))[assign()];
}

}  // namespace mvl::query
