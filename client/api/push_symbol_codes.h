// The symbol codes of a pushed string column stored as symbols: one code per row, in row order,
// the empty string being the null symbol.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "client/api.h"
#include "client/requests/symbol_keys.h"

namespace mvl::api {

inline constexpr std::int64_t null_symbol_code = std::numeric_limits<std::int64_t>::min();

// The distinct non-empty strings of a column, to be given codes.
client::symbol_name_set symbol_names_of(std::span<const mvl_string_t> rows);
// `codes` must hold every non-empty string of `rows`.
std::vector<std::int64_t> symbol_codes_of(std::span<const mvl_string_t> rows,
                                          const client::symbol_code_map& codes);

}  // namespace mvl::api
