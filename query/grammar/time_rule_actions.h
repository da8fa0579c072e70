// Semantic actions of the time grammars' translation units: plain function objects called as
// (attribute, rule context, pass flag), like those of rule_actions.h.
#pragma once

#include <boost/fusion/include/at_c.hpp>
#include <boost/spirit/home/support/unused.hpp>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "query/grammar/rule_actions.h"
#include "runtime/time/duration_arithmetic.h"

namespace mvl::query::time_actions {

using actions::value_of;

template <std::size_t Index, class Context>
auto& local(Context& context) {
    return boost::fusion::at_c<Index>(context.locals);
}

// value := the attribute.
struct assign {
    template <class Attribute, class Context>
    void operator()(const Attribute& v, Context& context, bool&) const {
        value_of(context) = v;
    }
};

// value := alternative Index of the rule's variant, holding the attribute.
template <std::size_t Index>
struct assign_alternative {
    template <class Attribute, class Context>
    void operator()(const Attribute& v, Context& context, bool&) const {
        value_of(context).template emplace<Index>(v);
    }
};

// local Index := the attribute.
template <std::size_t Index>
struct keep {
    template <class Attribute, class Context>
    void operator()(const Attribute& v, Context& context, bool&) const {
        local<Index>(context) = v;
    }
};

// local 1 := local 0 (the begin) moved back or on by the duration: an end written as an offset.
struct end_before_begin {
    template <class Context>
    void operator()(const time::duration& d, Context& context, bool&) const {
        local<1>(context) = time::subtract_duration(local<0>(context), d);
    }
};
struct end_after_begin {
    template <class Context>
    void operator()(const time::duration& d, Context& context, bool&) const {
        local<1>(context) = time::add_duration(local<0>(context), d);
    }
};

// value := a list of the one range read.
struct one_element {
    template <class Attribute, class Context>
    void operator()(const Attribute& v, Context& context, bool&) const {
        value_of(context).assign(1, v);
    }
};

// value := a default value, whatever the caller's attribute held.
struct clear {
    template <class Context>
    void operator()(boost::spirit::unused_type, Context& context, bool&) const {
        auto& value = value_of(context);
        value = std::decay_t<decltype(value)>{};
    }
};

// value.*Field := the attribute.
template <auto Field>
struct set_field {
    template <class Attribute, class Context>
    void operator()(const Attribute& v, Context& context, bool&) const {
        value_of(context).*Field = v;
    }
};

}  // namespace mvl::query::time_actions
