// A reference to a rule that counts how deeply it is entered at once and throws nesting_too_deep
// past max_nesting_depth or near the end of the thread's stack, so that a grammar whose every
// recursive path passes it cannot exhaust the stack. For grammar translation units only (pulls in Qi).
#pragma once

#include <boost/spirit/include/qi.hpp>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/parse_error.h"

namespace mvl::query {

template <class Rule, class Attribute>
struct guarded_rule : lex::qi::primitive_parser<guarded_rule<Rule, Attribute>> {
    const Rule* rule;
    int* depth;
    template <class Context, class Iterator>
    struct attribute {
        using type = Attribute;
    };
    template <class Iterator, class Context, class Skipper, class Value>
    bool parse(Iterator& first, const Iterator& last, Context& context, const Skipper& skipper,
               Value& value) const {
        if (*depth >= max_nesting_depth || nesting_stack_exhausted()) throw nesting_too_deep(first);
        struct level {
            int* depth;
            explicit level(int* d) : depth(d) { ++*depth; }
            ~level() { --*depth; }
        } entered(depth);
        return rule->parse(first, last, context, skipper, value);
    }
    template <class Context>
    boost::spirit::info what(Context& context) const {
        return rule->what(context);
    }
};

template <class Attribute, class Rule>
auto nesting_guarded(const Rule& rule, int& depth) {
    return lex::as_terminal(guarded_rule<Rule, Attribute>{{}, &rule, &depth});
}

}  // namespace mvl::query
