// The row conditions and the RESTRICT TO clause of a SELECT checked against its FROM tables.
//
// - plan_where_restrictions(): transformations are refused in the selection and the conditions
//   once a condition or a restriction is there; the ASOF WHERE, then the WHERE, are checked
//   column by column (check_where_condition), the ASOF WHERE is also kept split by table; then
//   the restriction. The first failure ends the step with its message. The ASOF WHERE is then
//   left as the joined rows read it (joined_rows_condition()).
// - joined_rows_condition(): an unqualified name that several joined tables hold means, over the
//   joined rows, what the selection shows under it: the "$multitables" column where the
//   selection merges that name, and otherwise each table's own column, the condition holding of
//   every table's part (as the split by table reads it). Left unqualified it would be none of
//   the joined columns and read as null in every row.
// - check_where_condition(): aggregations are forbidden; unqualified columns that one FROM table
//   alone has are qualified in place (kept even when a later check fails); each table's part is
//   typed; names no table's part used are reported as unknown.
// - type_check_row_condition(): a DELETE or UPDATE condition that depends on the rows gets the
//   checks of a SELECT's WHERE, each table's part of a bound copy typed and the names no table's
//   part used reported as unknown; the planned condition stays as it is (the nodes bind it
//   themselves).
// - check_restriction(): every FROM table must have the restricted column, of a type the
//   restriction applies to, the same type in all of them.
// Every walk keeps its pending nodes on a stack of its own.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/api.h"
#include "query/planner/table_info.h"
#include "query/tree/condition.h"
#include "query/tree/expression.h"

namespace mvl::query {

struct query_context;

mvl_error_t check_expression_transformations(std::vector<std::string>& messages, const expression& e);
mvl_error_t check_condition_transformations(std::vector<std::string>& messages,
                                            const v0::conditional_expression& c);
mvl_error_t check_forbidden_functions(std::vector<std::string>& messages,
                                      const v0::conditional_expression& c);

// Names are collected in ascending byte order.
void bind_condition_columns(const table_info_records& tables, v0::conditional_expression& c,
                            std::set<std::string>& unresolved);
bool condition_single_qualifier(const v0::conditional_expression& c);
void collect_condition_column_names(const v0::conditional_expression& c, std::set<std::string>& names);

mvl_error_t check_where_condition(std::vector<std::string>& messages, query_context& context,
                                  v0::conditional_expression& c, bool& single_qualifier);

// {status, the column's type}; the type means something with status 0 only.
std::pair<mvl_error_t, std::int8_t> check_restriction_for_table(std::vector<std::string>& messages,
                                                                const table_info& table, std::uint8_t kind,
                                                                const identifier& column,
                                                                const identifier& by_column);
mvl_error_t check_restriction(std::vector<std::string>& messages, query_context& context);

v0::conditional_expression joined_rows_condition(const query_context& context);

mvl_error_t plan_where_restrictions(query_context& context);

mvl_error_t type_check_row_condition(query_context& context);

}  // namespace mvl::query
