/*
 * Parses two names in parentheses, with an optional RANGE before them, into the pair of numbers
 * the given table assigns, in written order.
 */
#include <boost/fusion/include/at_c.hpp>

#include "query/grammar/calendar_range_parsers.h"
#include "query/grammar/time_rule_actions.h"

namespace mvl::query {
namespace {

using time_actions::value_of;

struct both_names {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        value_of(context) = std::pair<int, int>{boost::fusion::at_c<0>(a), boost::fusion::at_c<1>(a)};
    }
};

}  // namespace

name_range_parser::name_range_parser(const char* grammar_name, const lex::ascii_symbols_parser<int>& table)
    : base_type(start, grammar_name) {
    boost::proto::value(names) = table;
    // The optional word always succeeds, so a missing '(' is already a hard failure. The two names
    // may be equal or descending.
    start = -lex::word("RANGE") > '(' > (names > ',' > names)[both_names()] > ')';
}

}  // namespace mvl::query
