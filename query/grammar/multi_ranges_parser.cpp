/*
 * Parses either a bracketed, comma-separated list of ranges or one bare range, yielding a list
 * both ways, for the four range grammars instantiated at the end.
 */
#include "query/grammar/calendar_range_parsers.h"
#include "query/grammar/time_range_parsers.h"
#include "query/grammar/time_rule_actions.h"

namespace mvl::query {
namespace {

struct normalised {
    template <class List, class Context>
    void operator()(const List& list, Context& context, bool&) const {
        // Normalising works in place on the rule's own value, so the parsed list is copied there
        // first.
        auto& value = time_actions::value_of(context);
        value = list;
        normalise_range_list(value);
    }
};

}  // namespace

template <class Range>
multi_ranges_parser<Range>::multi_ranges_parser() : multi_ranges_parser::base_type(start, "multi ranges") {
    namespace qi = lex::qi;
    // After '[' everything is expected, so an empty list is a hard failure and is not retried as a
    // bare range.
    ranges_list = (qi::lit('[') > (single.start % ',') > ']')[normalised()];
    ranges_list.name("ranges list");
    start = ranges_list[time_actions::assign()] | single.start[time_actions::one_element()];
}

template struct multi_ranges_parser<time_range_parser>;
template struct multi_ranges_parser<hours_range_parser>;
template struct multi_ranges_parser<weekdays_range_parser>;
template struct multi_ranges_parser<months_range_parser>;

}  // namespace mvl::query
