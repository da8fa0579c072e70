// The sentence of a select item whose operand types do not go together (status 0xB1000022):
// it names the item as the statement prints it, whichever road computed it, so that a refusal
// over stored columns and one over `$timestamp` or `$table` read alike.
#pragma once

#include <string>

#include "query/tree/expression.h"
#include "query/tree/tree_printer.h"

namespace mvl::query {

inline std::string incompatible_types_message(const expression& item) {
    return "the types in '" + to_string(item, false) + "' do not go together";
}

}  // namespace mvl::query
