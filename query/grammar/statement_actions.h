// Semantic actions of the statement grammars: set_field<&record::member> assigns the matched
// attribute to that member of the rule's record.
#pragma once

#include "query/grammar/rule_actions.h"

namespace mvl::query::actions {

template <auto Member>
struct set_field {
    template <class Attribute, class Context>
    void operator()(const Attribute& value, Context& context, bool&) const {
        value_of(context).*Member = value;
    }
};

}  // namespace mvl::query::actions
