// Semantic actions shared by the two translation units of the condition grammar.
#pragma once

#include "query/grammar/rule_actions.h"
#include "query/tree/condition.h"

namespace mvl::query::condition_actions {

using actions::value_of;
using condition = v0::conditional_expression;

struct set_value {
    template <class Context>
    void operator()(const condition& v, Context& context, bool&) const {
        value_of(context) = v;
    }
};

template <std::size_t Index>
struct set_alternative {
    template <class Attribute, class Context>
    void operator()(const Attribute& v, Context& context, bool&) const {
        value_of(context).template emplace<Index>(v);
    }
};

}  // namespace mvl::query::condition_actions
