// The action of one alternative of the statement choice: the record its statement grammar
// filled is moved into the statement variant, replacing what it held. For the translation units
// of the choice only.
#pragma once

#include <utility>

#include "query/grammar/rule_actions.h"

namespace mvl::query::actions {

struct store_statement {
    template <class Record, class Context>
    void operator()(Record& record, Context& context, bool&) const {
        value_of(context) = std::move(record);
    }
};

}  // namespace mvl::query::actions
