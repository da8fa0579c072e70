// Columns bound to the identifiers of a condition, and the operands made of them.
//
// - bound_column: the six kinds of column data a binding holds, each a view of the column
//   where it lies (first element and count): 0 doubles, 1 int64 values (symbol codes when the
//   binding has a symbol table), 2 time points, 3 blobs, 4 one byte per row, 5 texts.
// - value_of_bound_column(): the operand: the view as its span alternative (14 to 19), no copy;
//   with a symbol table an int64 column becomes an owning text column of the decoded names
//   (a code missing from the table throws std::out_of_range "key not found") and every other
//   kind the null truth.
#pragma once

#include <tsl/robin_map.h>

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "query/evaluation/condition_value.h"

namespace mvl::query {

using bound_column = std::variant<std::span<const double>,         // 0
                                  std::span<const std::int64_t>,   // 1
                                  std::span<const mvl::timespec>,  // 2
                                  std::span<const blob_element>,   // 3
                                  std::span<const std::uint8_t>,   // 4
                                  std::span<const std::string>>;   // 5

using symbol_table = tsl::robin_map<std::int64_t, std::string>;

condition_value value_of_bound_column(const bound_column& column, const symbol_table* symbols);

}  // namespace mvl::query
