// Questions the planner asks of value expressions and conditions: which column (and aggregation)
// an expression selects, whether it reads any column, which column requests it holds, which
// symbol columns a condition orders or matches, and which ranges calendar generators stand for.
// None of them changes a tree.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "client/wire/column_request_key.h"
#include "query/tree/condition.h"
#include "query/tree/expression.h"
#include "query/tree/time_ranges_spec.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

// A column or an aggregation applied directly to a column: fills `key` (kind 21 for a plain
// column; `parameters` untouched then) and returns true. Anything else, a null pointer included,
// returns false and leaves `key` as it was.
bool extract_aggregated_column(const expression* e, column_request_key& key);

// Visits the columns and aggregations of columns of an expression, left to right, from a stack of
// its own: `at_column(key)` for each, its first non-zero status ending the walk and returned;
// `at_computed()` answers for an aggregation over a computed value whether to look into it.
template <class AtColumn, class AtComputed>
auto walk_aggregated_columns(const expression& root, AtColumn&& at_column, AtComputed&& at_computed) {
    using status_type = std::invoke_result_t<AtColumn&, column_request_key>;
    tree_walk::walk_stack<const expression*> pending;
    pending.push(&root);
    while (!pending.empty()) {
        const expression* e = pending.pop();
        column_request_key key;
        if (extract_aggregated_column(e, key)) {
            if (const status_type status = at_column(std::move(key)); status != status_type{}) return status;
            continue;
        }
        if (std::holds_alternative<unary_node<aggregation_op>>(*e) && !at_computed()) continue;
        const auto operands = tree_walk::operands_of(*e);
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
    return status_type{};
}

// True when the expression reads no column (sub-selects count as constant).
bool is_constant_expression(const expression& e);

using column_request_set = std::unordered_set<column_request_key, column_request_key_hash>;
// The columns and direct aggregations over columns that the expression holds; an aggregation over
// a computed operand contributes the operand's plain columns.
column_request_set collect_column_requests(const expression& e);

// One column of a table as the planner lists it, the list sorted by name.
struct table_column_entry {
    std::string name;
    std::uint8_t type{0};  // 5: symbol column
    std::int64_t value{0};
    std::optional<std::string> symtable;
};

struct symbol_reference {
    // Present only for a symbol column under an ordering comparison or a pattern match.
    std::optional<std::string> symtable;
};

struct symbol_references {
    std::vector<symbol_reference> references;  // one per column reference met, in order
    boost::system::error_code error;           // kernel error 27 at the first unknown column
};

symbol_references collect_symbol_references(const v0::conditional_expression& c,
                                            const std::vector<table_column_entry>& columns);

// The sub-ranges of every range that the calendar filters keep; empty when there are no filters.
// More than time::max_generated_intervals of them in all fail the statement: a
// boost::system::system_error of the query error `malformed` whose message names the cap.
std::vector<time::interval> apply_time_range_generators(const time_ranges_spec& spec);

}  // namespace mvl::query
