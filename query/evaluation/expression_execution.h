// Evaluation of one value expression (a select item, a GROUP BY operand) over the columns the
// nodes returned for a statement: whole columns in, one column per table out.
//
// - evaluated_value: one evaluated_column {table, kind, column} per table the value comes from;
//   the first element lives inside the object. `table` is a view into storage that outlives the
//   evaluation (a key of the column map, the current element's table, the tree) or empty: for
//   constants, placeholders, a qualified reference that found nothing, and results of mixed
//   tables. The value is empty only when an unqualified reference matched no table.
// - Kinds: 1 and 2 are "$timestamp" and "$table" not yet bound to a table (no column), 3 a
//   literal (one row at the null time), 4 a column bound to a table, 5 a sub-select (its FROM
//   text as the table, no column).
// - execute_expression() is the only entry that catches: a status thrown as api_exception or as
//   mvl_error_t comes back unchanged and unlogged; any other std::exception is logged at level 4
//   as "exception caught while executing expression: {}" and becomes 0xE3000002. Nothing partial
//   is returned on failure.
// - The walk over the tree keeps its pending nodes on a stack of its own (tree_walk.h), so a
//   chain of any length runs on a worker's small stack. Operator and statistic nodes are in
//   operator_nodes.h, cast, ip() and lookup nodes in cast_nodes.h, aggregation nodes over
//   computed operands in aggregation_node.h.
// - Columns of the map are shared with it, never copied or changed (the one copy is the first
//   column of a merge of aggregated references, column_references.h).
// Calling thread only; reads the environment's maps, which nothing changes meanwhile.
#pragma once

#include <boost/container/small_vector.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "client/api.h"
#include "query/runner/query_context.h"
#include "query/tree/expression.h"

namespace mvl::api {
class handle;
}
namespace mvl::client {
struct transaction_token;
}

namespace mvl::query {

struct late_lookup;

enum class evaluated_column_kind : std::int32_t {
    reserved_timestamp = 1,
    reserved_table = 2,
    constant = 3,
    column = 4,
    sub_select = 5,
};

struct evaluated_column {
    std::string_view table;
    evaluated_column_kind kind = evaluated_column_kind::constant;
    std::shared_ptr<timestamped_column> column;
};

using evaluated_value = boost::container::small_vector<evaluated_column, 1>;

// Either the status of a failed step or its value.
template <class Value>
class status_or {
public:
    explicit status_or(mvl_error_t status) : result_(status) {}
    explicit status_or(Value value) : result_(std::move(value)) {}

    bool has_value() const noexcept { return result_.index() == 1; }
    mvl_error_t status() const noexcept { return has_value() ? MVL_SUCCESS : std::get<0>(result_); }
    Value& value() { return std::get<1>(result_); }
    const Value& value() const { return std::get<1>(result_); }

private:
    std::variant<mvl_error_t, Value> result_;
};

using expression_outcome = status_or<evaluated_value>;

// Table name to the name "$table" shows for it (the first alias written for the table).
using table_name_map = std::unordered_map<std::string, std::string>;

// What one evaluation reads; copied by value when an operator node rebinds `current`.
struct expression_evaluator {
    statement_environment* environment = nullptr;  // messages go to its list
    api::handle* client = nullptr;
    const column_request_table* columns = nullptr;
    const table_name_map* table_names = nullptr;
    bool merge_tables = false;
    bool merge_by_timestamp = false;
    // The element "$timestamp" and "$table" bind to; null at the top of an evaluation.
    const evaluated_column* current = nullptr;
    // The lookups SELECT execution evaluated before its items (cast_nodes.h), and the token a
    // lookup without a late result reads the cluster with; none outside a SELECT.
    const std::vector<late_lookup>* lookups = nullptr;
    const client::transaction_token* token = nullptr;

    // A plain column or an aggregation directly over one is the column fetched for it; anything
    // else goes through evaluate_expression(). May throw.
    evaluated_value evaluate_expression_entry(const expression& e) const;
    // The dispatch on the expression's alternative (the root is never looked up as a column).
    evaluated_value evaluate_expression(const expression& e) const;

    // column_references.cpp
    evaluated_value resolve_expression_column(const column_request_key& key) const;
    evaluated_value collect_table_columns(const column_request_key& key) const;
    evaluated_value merge_table_columns(const column_request_key& key) const;
};

// `token`: the statement's transaction, which a lookup reads the cluster with; none outside a
// statement that has one.
expression_outcome execute_expression(statement_environment& environment, const expression& e,
                                      api::handle* client, const column_request_table& columns,
                                      const table_name_map& table_names, bool merge_tables,
                                      bool merge_by_timestamp,
                                      const client::transaction_token* token = nullptr);

}  // namespace mvl::query
