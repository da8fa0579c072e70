// Semantic actions of the FROM list grammars (value_of as in rule_actions.h).
#pragma once

#include <boost/spirit/home/support/unused.hpp>
#include <string>
#include <utility>

#include "query/grammar/rule_actions.h"
#include "query/tree/table_source.h"

namespace mvl::query::actions {

// The enclosing statement may hand in a list that holds an earlier one.
struct clear_list {
    template <class Context>
    void operator()(boost::spirit::unused_type, Context& context, bool&) const {
        value_of(context).clear();
    }
};
struct append_source {
    template <class Context>
    void operator()(const table_source& source, Context& context, bool&) const {
        value_of(context).push_back(source);
    }
};
template <std::size_t Index>
struct set_source {
    template <class Attribute, class Context>
    void operator()(const Attribute& source, Context& context, bool&) const {
        value_of(context).template emplace<Index>(source);
    }
};
// The table name starts a fresh entry, so an alias of an earlier attempt cannot survive.
struct set_table_name {
    template <class Context>
    void operator()(const identifier& table, Context& context, bool&) const {
        value_of(context) = named_identifier(table, std::string());
    }
};
struct set_alias {
    template <class Context>
    void operator()(const std::string& alias, Context& context, bool&) const {
        value_of(context).alias = alias;
    }
};
struct set_search {
    template <class Context>
    void operator()(const find_request& search, Context& context, bool&) const {
        value_of(context).search = search;
    }
};

}  // namespace mvl::query::actions
