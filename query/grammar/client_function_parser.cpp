/*
 * Parses one select item in two stages: named joins an expression to its alias or to an empty
 * name, and start turns the result into a client_function.
 */
#include <boost/fusion/include/at_c.hpp>
#include <utility>

#include "query/grammar/client_function_parsers.h"
#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

// (expression, alias) -> the named expression; only the alias's column part names it.
struct build_named {
    template <class Attribute, class Context>
    void operator()(const Attribute& parts, Context& context, bool&) const {
        actions::value_of(context) =
            named_expression(boost::fusion::at_c<1>(parts).column, boost::fusion::at_c<0>(parts));
    }
};
struct to_client_function {
    template <class Context>
    void operator()(const named_expression& item, Context& context, bool&) const {
        // The attribute arrives as const, so a copy is made that can be moved from.
        named_expression copy = item;
        actions::value_of(context) = client_function(std::move(copy));
    }
};

}  // namespace

client_function_parser::client_function_parser(expectation_slot* slot)
    : base_type(start, "client function"), expect_parser_base(slot), expression(slot) {
    namespace qi = lex::qi;
    // Without AS, attr consumes nothing and supplies an empty name. The > applies once AS has
    // matched, so "x AS 1" fails hard instead of ending after x.
    named = (expression.expression_ >>
             ((lex::keyword("AS") > alias.start) | qi::attr(identifier())))[build_named()];
    named.name("named expression");
    start = named[to_client_function()];
}

}  // namespace mvl::query
