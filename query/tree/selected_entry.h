// One selected entry of a statement being planned: what a result column shows.
//
// - name: the alias, or the output name a step gave; empty when none.
// - position: the output column the entry feeds (an index into the output names); empty until
//   planning names the entries.
// - hidden: planning added the entry to fetch a column the statement needs but does not show
//   (the RESTRICT TO column over several tables, the outer columns of a sub-select).
// Plain values: copies duplicate the texts and share the expression's nodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "query/tree/expression.h"
#include "query/tree/named_expression.h"

namespace mvl::query {

struct selected_entry {
    std::string name;
    query::expression expression;
    std::optional<std::uint32_t> position;
    bool hidden = false;
    bool from_star = false;

    selected_entry() = default;
    explicit selected_entry(query::expression e) : expression(std::move(e)) {}
    selected_entry(std::string name_, query::expression e)
        : name(std::move(name_)), expression(std::move(e)) {}
    selected_entry(std::string name_, query::expression e, std::uint32_t position_, bool hidden_)
        : name(std::move(name_)), expression(std::move(e)), position(position_), hidden(hidden_) {}
    // A written select item: the grammar's position 0 means none was given.
    explicit selected_entry(const client_function& item)
        : name(item.name),
          expression(item.value),
          position(item.position == 0 ? std::nullopt : std::optional<std::uint32_t>(item.position)),
          hidden(item.hidden) {}
};

}  // namespace mvl::query
