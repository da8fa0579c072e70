// Walks the SELECT planner runs over select items and conditions against the FROM tables:
// the unqualified copy of a condition, the qualification of a select item against one table, the
// test for full qualification, and the checks of select items in queries over several tables.
//
// - A qualification that fails comes back as (false, NULL); a reference already qualified (to
//   whatever table) and the special "$" columns other than "$key" stay as they are.
// - The checks return a status (0 when the item passes) and leave their message in the planner's
//   message list through check_qualified_operand and check_transformation_column.
// - Transformation aggregations (moving and cumulative ones, exponential moving average, macd,
//   rsi) are told apart from ordinary aggregations by a table of 38 flags indexed by kind.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "client/api.h"
#include "query/planner/table_info.h"
#include "query/tree/condition.h"
#include "query/tree/expression.h"

namespace mvl::query {

// The planner's reporting context: the messages it records for the user, in order.
struct planner_messages {
    std::vector<std::string> messages;
};

// Builds the unqualified copy: every reference loses its table, every node is new.
struct conditional_expression_transformer {
    v0::conditional_expression operator()(const v0::conditional_expression& c) const;
};

bool is_transformation_aggregation(aggregation_type kind) noexcept;

std::pair<bool, expression> qualify_expression(const table_info& table, const column_map& columns,
                                               const expression& e);
bool is_qualified_expression(const expression& e);

// True when the operand is fully qualified; otherwise records "The expression must be fully
// qualified: {}" with the operand printed unqualified.
bool check_qualified_operand(planner_messages& report, const expression& operand);
// 0 when the reference names a table; otherwise records "Unsupported aggregation of
// transformations ('{}')." with the aggregation printed unqualified and returns 0xF3000011.
mvl_error_t check_transformation_column(planner_messages& report, const identifier& column,
                                        const expression& aggregation);

// 0xC2000018 at the first covariance or correlation operand that is not fully qualified.
mvl_error_t check_covariance_operands(planner_messages& report, const expression& e);
// 0xF3000011 at the first unqualified column inside a transformation aggregation.
mvl_error_t check_transformation_columns(planner_messages& report, const expression& e);
// An ordinary aggregation over an operand that reads an unqualified column.
bool has_unqualified_aggregation(const expression& e);

}  // namespace mvl::query
