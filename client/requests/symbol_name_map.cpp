/*
 * Finds or makes a table's entry and answers the empty name without asking the cache; references
 * to entries survive later insertions, as unordered_map does not move its elements.
 */
#include "client/requests/symbol_name_map.h"

namespace mvl::client {

symbol_table_names& symbol_table_entry(symbol_tables_by_name& map, api::handle& h, const std::string& table) {
    auto it = map.find(table);
    if (it == map.end()) it = map.try_emplace(table, h, table).first;
    return it->second;
}

std::optional<std::int64_t> symbol_code_of(const symbol_table_ref& ref, std::string_view name) {
    if (name.empty()) return null_symbol_code;
    return ref.code_of(name);
}

}  // namespace mvl::client
