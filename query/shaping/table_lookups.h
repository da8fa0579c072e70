// Lookups whose key reads no column but "$table" (lookup('price.' || $table, DOUBLE)): one key
// per table, so they are read once per statement, before the SELECT is evaluated, and the rows
// are answered from the records (find_table_lookup_value(), scalar_evaluation.h).
//
// - run_table_lookups(): walks every select item (its own stack: any depth); each lookup whose
//   argument depends only on "$table" (no identifier at all counts) is read here, its argument
//   not walked further; other lookups are left to the column evaluation.
// - The names: "$none", "$multitables", then every table of the statement in its order; the
//   key of name i is the argument with "$table" standing for the table's second name when it
//   has one, else its name. Texts are keys as they are; numbers and time points are formatted as
//   lookup() formats its keys (-5, 1, 10.5, "10.5" for 10 s 5 ns); NULL reads nothing.
// - One batch per lookup (fetch_lookup_values(), lookup_values.h); its failure ends the walk
//   with its status, the records made before kept. The row map takes each name's first row.
// - A record whose fetch filled nothing answers NULL for every table, as does a table outside
//   its row map.
// Runs on the query's thread.
#pragma once

#include <vector>

#include "client/api.h"
#include "query/shaping/scalar_evaluation.h"
#include "query/tree/expression.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

struct query_context;

bool depends_only_on_table(const expression& e);

// The key texts, in name order, one per name of `names`.
std::vector<std::string> table_lookup_names(const query_context& context);

mvl_error_t run_table_lookups(query_context& context, api::handle* client,
                              std::vector<table_lookup_record>& records);

}  // namespace mvl::query
