// The two passes over a merged grouped table aggregation that turn symbol codes into names, and
// the relabelling of string columns' states; the resolution between them (asking the cluster for
// names) is the caller's.
//
// - collect_grouped_symbol_codes(): relabels every state of a string column (relabel_string_state)
//   and registers, in the resolver of the column's symbol table, every code held by a symbol
//   column's states and by the keys at the positions of symbol group-by columns. A key that does
//   not decode is logged once per column ("Could not decode a symbol aggregation from a
//   grouped_table_results.") and skipped.
// - rename_grouped_symbols(): a symbol column's states take their named form; the keys of an
//   entry with symbol group-by columns are written again with each code's name as a byte string,
//   in the result's arena; a key equal to one written before is dropped with its group (the group
//   met first stays); a key that does not decode stays as it is.
// - Both answer false when a key's symbol position holds no integer (or is missing): an invalid
//   reply. Columns the description lacks are left as they are.
// - relabel_string_state(): 3 -> 7 and 9 -> 12 with the same fields, the content shared; every
//   other alternative unchanged.
// Calling thread; nothing else touches the result meanwhile.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "client/wire/symbol_code_states.h"
#include "client/wire/table_aggregation_results.h"

namespace mvl::client {

struct grouped_column {
    std::uint8_t type = 0;
    const std::string* symbol_table = nullptr;  // set for a symbol column
};

// By column index.
using grouped_columns = std::unordered_map<std::uint64_t, grouped_column>;
// By symbol table name.
using symbol_resolvers = std::unordered_map<std::string, symbol_resolver>;

// Key position -> the symbol table of its symbol group-by column.
std::unordered_map<std::size_t, std::string> find_symbol_group_positions(
    std::span<const std::uint64_t> group_by, const grouped_columns& columns);

query::aggregation_state relabel_string_state(const query::aggregation_state& state);

bool collect_grouped_symbol_codes(table_aggregation_results& results, const grouped_columns& columns,
                                  symbol_resolvers& resolvers);
bool rename_grouped_symbols(table_aggregation_results& results, const grouped_columns& columns,
                            symbol_resolvers& resolvers);

}  // namespace mvl::client
