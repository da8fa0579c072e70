// The checks mvl_exp_batch_push makes on a caller's push records.
//
// Each check throws mvl::api_exception with MVL_E_INVALID_ARGUMENT and a sentence naming the faulty
// field by its path, indexes zero-based; the first failing check wins and nothing the caller
// passed is written. Names compare by length and bytes; a name is printed as its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "client/requests/table_schemas.h"

namespace mvl::api {

// "double", "blob", "int64", "timestamp", "string", "symbol"; any other value (taken modulo 256)
// is "unknown".
std::string_view push_column_type_name(std::int32_t type) noexcept;

// Any mode outside 0 to 3; runs even for an empty push.
void check_push_mode(std::uint32_t mode);
// A column's own pointers and its data type.
void check_push_column(const mvl_exp_batch_push_column& column, std::size_t table, std::size_t index,
                       std::size_t row_count);
// A table's pointers and every column, in order; a repeated column name fails at its second use.
void check_push_table(const mvl_exp_batch_push_table& table, std::size_t index);
// Every table through its own checks, then its name against the earlier tables, then its options.
void check_push_tables(const mvl_exp_batch_push_table* tables, std::size_t count);
// The truncate mode's ranges: a begin after its end fails, an empty range passes.
void check_truncate_ranges(const mvl_exp_batch_push_table* tables, std::size_t count);

// The checks that need no cluster, in their order: the mode, then (for a non-empty push) the tables,
// then in the truncate mode the ranges. False when there is nothing to push.
bool check_push_records(std::uint32_t mode, const mvl_exp_batch_push_table* tables, std::size_t count);

// A schema the caller supplied for table i. Besides the type and index checks, a symbol table named
// for a column that is not a symbol column is refused: that column's values are no strings.
void check_push_schemas(const mvl_exp_batch_push_table& table, const mvl_exp_batch_push_table_schema& schema,
                        std::size_t index);
// Table i against how the cluster stores it: every pushed column must exist with a matching type.
void check_push_table_against_info(const mvl_exp_batch_push_table& table, const client::table_info& info,
                                   std::size_t index);

// The stored indexes of table i's where-duplicate columns, in the order of its names; empty unless
// its options ask for them. "$timestamp" names the timestamp and adds nothing, however often.
std::vector<std::uint64_t> resolve_where_duplicate(const mvl_exp_batch_push_table& table,
                                                   const client::table_info& info, std::size_t index);

}  // namespace mvl::api
