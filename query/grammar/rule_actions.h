// Semantic actions shared by the grammar translation units: plain function objects called as
// (attribute, rule context, pass flag); they assign the rule's value (`value_of`).
#pragma once

#include <boost/fusion/include/at_c.hpp>
#include <string>
#include <utility>

#include "query/tree/identifier.h"

namespace mvl::query::actions {

template <class Context>
auto& value_of(Context& context) {
    return boost::fusion::at_c<0>(context.attributes);
}

// One text: an unqualified column reference.
struct column_identifier {
    template <class Context>
    void operator()(const std::string& text, Context& context, bool&) const {
        value_of(context) = identifier(text);
    }
};

// (table text, column text): a qualified reference carrying the table's ring id.
struct qualified_identifier {
    template <class Attribute, class Context>
    void operator()(const Attribute& parts, Context& context, bool&) const {
        value_of(context) = identifier(boost::fusion::at_c<0>(parts), boost::fusion::at_c<1>(parts));
    }
};

}  // namespace mvl::query::actions
