// How the statements see a stored table: its columns (name, type, index, symbol table) and its
// shard size, and the per-query records of the tables a statement names.
//
// - Columns are sorted by name (bytes compared as unsigned, a proper prefix first); a repeated
//   name keeps its first column. Only symbol columns (type 5) carry a symbol table name.
// - table_info_records: one record per table, sorted by table name; inserting a name already
//   present leaves the record that is there. Lookups compare names only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/wire/table_info_body.h"
#include "runtime/names/entry_key.h"

namespace mvl::query {

struct stored_column_info {
    std::string name;
    std::int8_t type = -1;
    std::int64_t index = 0;
    std::optional<std::string> symbol_table;
    friend bool operator==(const stored_column_info&, const stored_column_info&) = default;
};

struct stored_table_info {
    std::vector<stored_column_info> columns;
    std::int64_t shard_size = 0;
    friend bool operator==(const stored_table_info&, const stored_table_info&) = default;
};

// Received columns as the statements keep them: names without their NUL, in name order, the
// first of a name kept.
std::vector<stored_column_info> convert_wire_columns(const std::vector<wire_column>& columns);
stored_table_info to_table_info(const table_info_reply& reply);

using table_info_records = std::vector<std::pair<api::entry_key, stored_table_info>>;

// False when a record of that name was there already (it is left as it is).
bool insert_table_info(table_info_records& records, api::entry_key key, stored_table_info info);
const stored_table_info* find_table_info(const table_info_records& records, std::string_view name) noexcept;
const stored_column_info* find_column_info(const stored_table_info& info, std::string_view name) noexcept;

}  // namespace mvl::query
