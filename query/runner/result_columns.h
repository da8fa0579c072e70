// The named columns statements add to a query result, in the environment's column-request table
// under (aggregation 21, the table, the column name, no arguments).
//
// - add_result_column(): the column held under the key, created when absent (a second addition
//   for the same table and name reuses the first, so its rows follow the first's); its kind word
//   becomes 1 and its type is set (the same type keeps the rows).
// The map's overflow and allocation failures are thrown. Calling thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "query/runner/query_context.h"
#include "runtime/names/entry_key.h"

namespace mvl::query {

inline constexpr std::int32_t statement_column_kind = 1;

timestamped_column& add_result_column(statement_environment& environment, const api::entry_key& table,
                                      std::string_view column, std::int32_t type);

}  // namespace mvl::query
