/*
 * Builds the constant-value grammar as one ordered alternative, where semantic actions store the
 * result at a fixed index of the point_value variant.
 */
#include "query/grammar/literal_parser.h"

#include <cstdint>

#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;

// Selecting the alternative by index rather than by type leaves nothing to overload resolution:
// the 32-bit address is widened into the integer at index 1.
template <std::size_t Index>
struct set_point {
    template <class Attribute, class Context>
    void operator()(const Attribute& value, Context& context, bool&) const {
        actions::value_of(context).template emplace<Index>(value);
    }
};

}  // namespace

literal_parser::literal_parser() : base_type(start, "point") {
    null = lex::word("NULL");
    time_point = timespec.start;
    datetime_form = lex::word("DATETIME") >> ('(' > timespec.start > ')');
    start = lex::real<qi::strict_real_policies<double>>()[set_point<2>()] |
            (qi::int_parser<std::int64_t, 10, 1, -1>() >> !qi::lit('-'))[set_point<1>()] |
            ipv4.start[set_point<1>()] | time_point[set_point<3>()] | datetime_form[set_point<3>()] |
            quoted_string.start[set_point<4>()] | null[set_point<0>()];
}

}  // namespace mvl::query
