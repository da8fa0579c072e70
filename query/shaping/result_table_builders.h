// The rows of a result table from a SELECT's evaluated tables.
//
// - build_rows_per_table() (builder A): each table's columns assembled by themselves, the tables
//   in name order, so all rows of the first table come before those of the second.
// - build_rows_merged() (builder B): the columns of every table assembled together, so that
//   values of different tables at one time share a row (joins, GROUP BY over time buckets alone).
// - Both: table names in the evaluated tables' order (an entry's table index is its place there),
//   the output names as column names, rows one cell wider than the greatest output position of
//   the select items, then the hidden columns removed. Byte cells still point into the evaluated
//   columns, which must outlive the result until it is pooled.
// - Sub-select items: once the rows exist the inputs' `sub_selects` fills their cells, before the
//   hidden columns go; its error status is thrown as mvl_error_t. Without it a statement that
//   selects one is refused with 0xF3000011.
// - First rows: given ORDER BY keys and a count (OFFSET + LIMIT), a statement without sub-select
//   items holds only the first `count` rows of that order while its rows are built (the others
//   are dropped as they come), in that order; keys outside the finished rows leave every row.
//   Given a count and no keys, only the first `count` rows are built, in the builder's order.
// - Otherwise the rows of every table's pass are counted first and their block made once.
// - remove_hidden_columns(): the positions of the hidden items, each erased once (in ascending
//   order, so positions 3, 1, 3 erase 1 and 3) from the names and from every row. A position that
//   some row or the name list does not reach is 0xE3000002 with nothing erased.
// - A broken invariant (an evaluated column without a position, a position outside the row)
//   throws api_exception 0xE3000002.
// Calling thread only.
#pragma once

#include <functional>
#include <list>
#include <span>
#include <string>
#include <vector>

#include "client/api.h"
#include "query/evaluation/expression_execution.h"
#include "query/shaping/query_result.h"
#include "query/shaping/scalar_evaluation.h"
#include "query/shaping/select_item_evaluation.h"
#include "query/tree/selected_entry.h"

namespace mvl::query {

// ORDER BY keys as positions in the finished rows (the hidden columns gone), and how many rows of
// that order the statement keeps; count 0: all of them.
struct first_rows_request {
    std::span<const order_by_column> keys;
    std::span<const std::uint32_t> group_sizes;
    std::uint64_t count = 0;
};

// What the builders read of the statement; every pointer may be null (nothing of that kind).
struct result_table_inputs {
    const std::vector<std::string>* output_names = nullptr;
    const std::list<selected_entry>* items = nullptr;
    const table_name_map* second_names = nullptr;
    const std::vector<table_lookup_record>* lookups = nullptr;
    // Fills the sub-select cells once the rows exist; none: a sub-select item is refused.
    std::function<mvl_error_t(query_result&)> sub_selects;
    const first_rows_request* first_rows = nullptr;
};

query_result build_rows_per_table(const result_table_inputs& inputs, const evaluated_tables& tables);
query_result build_rows_merged(const result_table_inputs& inputs, const evaluated_tables& tables);

mvl_error_t remove_hidden_columns(query_result& result, const std::list<selected_entry>& items);

}  // namespace mvl::query
