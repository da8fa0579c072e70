// The tables of a statement as the syntax-tree walks read them: a table's columns by name (built
// from the column records of its information reply), a resolved FROM table, and the key by which
// per-table maps file a table.
//
// - column_map: sorted by name (bytes), unique names, exact lookup.
// - table_key equality and hash follow the table name only, like column references: a table
//   met through a bound reference and through a FROM entry is one table.
#pragma once

#include <boost/container/flat_map.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/wire/table_info_body.h"
#include "query/tree/identifier.h"
#include "runtime/names/entry_id.h"

namespace mvl::query {

// One column of a table-information reply as decoded: byte ranges into the reply (the name may
// end in one NUL byte).
struct column_record {
    std::string_view name;
    std::int8_t type{-1};
    std::int64_t value{0};
    std::string_view symbol_table;
};

struct column_info {
    std::int8_t type{-1};
    std::int64_t value{0};
    std::optional<std::string> symbol_table;  // symbol columns (type 5) only
};

using column_map = boost::container::flat_map<std::string, column_info>;

// Name without a trailing NUL; the first record of a name wins; a symbol-table name on a column
// that is not a symbol column is dropped.
column_map make_column_map(const std::vector<column_record>& records);

struct table_info {
    chord::entry_id table_identity{};
    std::string name;
    column_map columns;
};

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
