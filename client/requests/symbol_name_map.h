// The symbol tables a batch of rows names, by table name: one reference into the handle's symbol
// cache each, and the names the rows brought that the cache may not know yet.
//
// - symbol_table_entry(): the table's entry, made with a new reference and empty sets when absent.
// - symbol_code_of(): a name's cached code; the empty name is the null code INT64_MIN, found.
// Calling thread only (the references themselves may be shared).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "client/requests/symbol_cache.h"

namespace mvl::client {

inline constexpr std::int64_t null_symbol_code = std::numeric_limits<std::int64_t>::min();

struct symbol_table_names {
    symbol_table_names(api::handle& h, std::string table) : ref(h, std::move(table)) {}
    symbol_table_ref ref;
    symbol_name_set to_create;
};

using symbol_tables_by_name = std::unordered_map<std::string, symbol_table_names>;

symbol_table_names& symbol_table_entry(symbol_tables_by_name& map, api::handle& h, const std::string& table);

std::optional<std::int64_t> symbol_code_of(const symbol_table_ref& ref, std::string_view name);

}  // namespace mvl::client
