// The single value of an expression that reads no data column, computed once per result row
// from the row's table name (the table form) or the row's time point (the timestamp form).
//
// - Every identifier stands for the context's value, whatever its name: the alternative name
//   when it has one, else the table name; the time point in the timestamp form.
// - A refusal (0xB1000022) aborts the whole evaluation at the first failing node and reaches the
//   caller as an api_exception whose sentence names the whole expression ("the types in '...' do
//   not go together"), as the refusals of items over stored columns do. Operands are computed
//   left before right, and both before their node's own rule.
// - Arithmetic as conditions compute it (query/evaluation/arithmetic_rules.h): integers wrap, a
//   zero divisor gives the int64 null or NaN, INT64_MIN / -1 stays INT64_MIN and % -1 gives 0.
//   A NULL operand of plus or minus leaves the other operand (NULL - 5 is 5); of any other
//   operator it gives NULL, except in concatenation, which refuses it.
// - A time point may only be multiplied from the left; a factor that is NaN, infinite or outside
//   int64 gives NULL. A cast of the null time point gives NULL.
// - The walk keeps its pending nodes on a stack of its own, so chains of any length evaluate
//   on a worker's small stack.
// Any thread; the expression, the context and the lookup records are read only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "query/planner/timestamped_column.h"
#include "query/shaping/query_result.h"
#include "query/tree/expression.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

// Alternatives in this order: none (NULL), int64, double, text, time point, and a result cell
// (only a table lookup gives one).
using scalar_value =
    std::variant<std::monostate, std::int64_t, double, std::string, mvl::timespec, result_cell>;

namespace scalar_index {
inline constexpr std::size_t none = 0, int64 = 1, double_ = 2, text = 3, timespec = 4, cell = 5;
}  // namespace scalar_index

// The values of one lookup whose key reads only `$table`, computed once per statement: the
// lookup's argument, and per table name the row of `values` that holds that table's value.
struct table_lookup_record {
    expression key;
    std::unordered_map<std::string, std::size_t> rows;
    std::shared_ptr<const timestamped_column> values;
};

struct table_scalar_context {
    byte_pool* pool = nullptr;  // the caller's, for turning a text into a cell
    std::string_view table_name;
    std::string_view alternative_name;  // empty: none
    const std::vector<table_lookup_record>* lookups = nullptr;
};

struct timestamp_scalar_context {
    byte_pool* pool = nullptr;
    const mvl::timespec* timestamp = nullptr;
};

scalar_value evaluate_scalar_expression(const table_scalar_context& context, const expression& e);
// A lookup node is refused here, after its argument was evaluated.
scalar_value evaluate_scalar_expression(const timestamp_scalar_context& context, const expression& e);

// "{}.{}.{}.{}" of the four bytes of the low 32 bits, most significant first.
std::string format_ipv4(std::int64_t value);

// The first record whose key equals `argument`: none without one; a null cell when it has no row
// for the table; else a copy of the table's cell.
scalar_value find_table_lookup_value(const std::vector<table_lookup_record>* records,
                                     std::string_view table_name, const expression& argument);

}  // namespace mvl::query
