// HAVING filters finished rows, so it may speak only of what the SELECT outputs.
//
// - plan_having(): the condition folded; a constant one is kept and nothing else is checked.
//   Otherwise a LOOKUP in the selection gives "Got unsupported LOOKUP function '{}' in HAVING
//   clause." and a qualified column in HAVING "Got unsupported qualified column '{}' in HAVING
//   clause." (0xF3000011); every sub-condition equal to a selected expression (compared
//   unqualified) or to an alias becomes a placeholder of the entry's position, outermost first
//   (`sum(i)` stays whole beside a selected `i`), the earlier entry on a tie; an aggregation left
//   over gives "Got unselected function '{}' in HAVING clause." (0xC2000042), a column other
//   than "$timestamp", "$table" or a placeholder "Got unselected column '{}' in HAVING clause."
//   (0xB1000039); last, each placeholder becomes the plain reference to its output name. The
//   leaves are references only: the shaping binds a row by writing into its own copy.
// - Placeholders are one space and the decimal position + 1: user names never begin with a
//   space, and a name of a space and anything but digits is an unselected column.
// Every walk keeps its pending nodes on a stack of its own.
#pragma once

#include <cstdint>
#include <string>

#include "client/api.h"
#include "query/tree/condition.h"
#include "query/tree/expression.h"
#include "query/tree/parsed_select.h"

namespace mvl::query {

struct query_context;

v0::conditional_expression unqualify_expression(const v0::conditional_expression& c);
bool contains_lookup(const expression& e);
// The column name is the text after the first '.', or the whole alias.
identifier alias_to_identifier(const std::string& alias);
identifier having_placeholder(std::uint32_t position);
bool is_having_placeholder(const std::string& column) noexcept;

mvl_error_t plan_having(const ast::parsed_select& select, query_context& context);

}  // namespace mvl::query
