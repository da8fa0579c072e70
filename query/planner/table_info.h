// The one record of a stored table, read by the statements and by the planner's walks alike: its
// identity and name, its columns by name (type, index, symbol table) and its shard size. Beside it:
// the per-query records of the tables a statement names, a resolved FROM table, and the key by
// which per-table maps file a table.
//
// - column_map: sorted by name (bytes compared as unsigned, a proper prefix first), unique names,
//   exact lookup. Only symbol columns (type 5) carry a symbol table name.
// - make_column_map(): the columns of an information reply; a name loses the NUL a node may store
//   after it, and a repeated name keeps its first column.
// - table_info_records: one record per table, sorted by table name; inserting a name already
//   present leaves the record that is there. Lookups compare names only.
// - table_key equality and hash follow the table name only, like column references: a table
//   met through a bound reference and through a FROM entry is one table.
#pragma once

#include <boost/container/flat_map.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/wire/table_info_body.h"
#include "query/tree/identifier.h"
#include "runtime/names/entry_id.h"
#include "runtime/names/entry_key.h"

namespace mvl::query {

struct column_info {
    std::int8_t type{-1};
    std::int64_t index{0};
    std::optional<std::string> symbol_table;  // symbol columns (type 5) only
    friend bool operator==(const column_info&, const column_info&) = default;
};

using column_map = boost::container::flat_map<std::string, column_info, std::less<>>;

column_map make_column_map(const std::vector<wire_column>& columns);

struct table_info {
    chord::entry_id table_identity{};
    std::string name;
    column_map columns;
    std::int64_t shard_size{0};
    friend bool operator==(const table_info&, const table_info&) = default;
};

table_info to_table_info(const api::entry_key& table, const table_info_reply& reply);

using table_info_records = std::vector<table_info>;

// False when a record of that name was there already (it is left as it is).
bool insert_table_info(table_info_records& records, table_info info);
// Inserts every one of `infos` as insert_table_info would, one after the other, in one merge: a
// statement over ten thousand tables moved the records after each insert.
void insert_table_infos(table_info_records& records, std::vector<table_info> infos);
const table_info* find_table_info(const table_info_records& records, std::string_view name) noexcept;
const column_info* find_column_info(const table_info& info, std::string_view name) noexcept;

struct from_table {
    chord::entry_id table_identity{};
    std::string name;
};

struct table_key {
    chord::entry_id identity{};
    std::string name;
};
struct table_key_hash {
    std::size_t operator()(const table_key& k) const noexcept { return fnv1a_32(k.name); }
};
struct table_key_equal {
    bool operator()(const table_key& a, const table_key& b) const noexcept { return a.name == b.name; }
};
struct table_key_less {
    bool operator()(const table_key& a, const table_key& b) const noexcept { return a.name < b.name; }
};

}  // namespace mvl::query
