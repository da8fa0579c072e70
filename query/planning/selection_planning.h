// The steps of SELECT planning that build the selection: the refusal of composed transformations,
// the place of the special columns, the expansion of star items, the output names, and the
// fixed selections of the statements whose result columns do not come from a select list.
//
// - check_composed_transformations(): a transformation (moving_average, cumulative_sum,
//   moving_sum, moving_min, moving_max, cumulative_product, exponential_moving_average, macd,
//   rsi) over a computed value records "Composed transformations such as '{}' are not
//   supported."; a reduction over a computed value with ORDER BY "ORDER BY clauses are not
//   supported with composed functions such as '{}'." (both 0xF3000011, naming the whole call).
// - place_special_columns(): an unaliased, unqualified "$timestamp" goes first and "$table" right
//   after it (or first); a bare * brings both in when they are not written.
// - expand_selection(): `selected` rebuilt from the written items: items without a star as they
//   are (registering the outer columns their sub-selects read as hidden entries), then every
//   star item once per matching column of every table (tables by name, columns by index).
// - name_selected_expressions(): each entry's output position; entries that print alike share a
//   column, an alias equal to an earlier name records "expression names shall be unique"
//   (0xC2000042). Column references print qualified only in a join. Hidden entries are named
//   after every shown one, so that the shown columns keep the positions the query counts.
// - select_fixed_columns(): "$table" at position 0, then per table (in name order) each name at
//   positions 1 to k; the output names "$table" and the names. SHOW GRANTS, SHOW TABLE, ANALYZE,
//   TRIM and SHOW DISK_USAGE take their result columns this way; select_fixed_column() gives
//   SHOW TABLES its one "name" column of the table "$table".
// Every walk over a tree keeps its pending nodes on a stack of its own. Calling thread only.
#pragma once

#include <initializer_list>
#include <list>
#include <span>
#include <string>
#include <string_view>

#include "client/api.h"
#include "query/tree/expression.h"
#include "query/tree/join_kinds.h"
#include "query/tree/parsed_select.h"
#include "query/tree/selected_entry.h"

namespace mvl::query {

struct query_context;

mvl_error_t check_composed_transformations(const std::list<selected_entry>& items, bool has_order_by,
                                           query_context& context);

void place_special_columns(std::list<selected_entry>& items, query_context& context);
bool selects_star(const std::list<selected_entry>& items);

bool is_star_reference(const identifier& id) noexcept;
bool contains_star_reference(const expression& e);
// A new tree in which each star reference that `target` matches is `target`.
expression substitute_star_reference(const expression& e, const identifier& target);
void register_sub_select_columns(query_context& context, const expression& e);
mvl_error_t expand_selection(const std::list<selected_entry>& items, query_context& context);

std::string expression_output_name(const selected_entry& entry, bool show_tables);
mvl_error_t name_selected_expressions(join_type join, query_context& context);

void select_fixed_columns(query_context& context, std::initializer_list<std::string_view> names);
void select_fixed_column(query_context& context, const identifier& column);
void select_grants_columns(query_context& context);
void plan_show_table_selection(query_context& context);

}  // namespace mvl::query
