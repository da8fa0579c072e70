// The items a SELECT computes: an expression with the name its AS alias gives.
//
// - named_expression: the alias's column-name text (empty without AS; a table part written
//   before the alias's '.' is dropped), then the expression.
// - client_function: one select-list item built from a named expression; `hidden` and `position`
//   belong to the planning stages, which set them (the grammar leaves false and 0).
// Plain values: copies duplicate the texts and share the expression's nodes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "query/tree/expression.h"

namespace mvl::query {

struct named_expression {
    std::string name;
    query::expression expression;

    named_expression() = default;
    named_expression(std::string name_, query::expression expression_)
        : name(std::move(name_)), expression(std::move(expression_)) {}
};

struct client_function {
    std::string name;
    query::expression value;
    bool hidden{false};
    std::int32_t position{0};

    client_function() = default;
    explicit client_function(named_expression&& item)
        : name(std::move(item.name)), value(std::move(item.expression)) {}
};

}  // namespace mvl::query
