/*
 * Moves column keys and references under one shared pseudo table by overwriting their table name
 * and id and leaving the rest alone. The kept-apart variants do that move on a copy and then
 * replace its column with a dotted name, which kept_apart_table() later splits again.
 */
#include "query/execution/multitables_keys.h"

#include <string>

#include "query/grammar/name_tables.h"

namespace mvl::query {

const table_column_id& multitables_table() {
    static const table_column_id table = [] {
        table_column_id t;
        t.table = multitables_key().alias;
        t.table_id = multitables_key().id;
        return t;
    }();
    return table;
}

column_request_key merged_key(column_request_key key) {
    key.column.table_id = multitables_table().table_id;
    key.column.table = multitables_table().table;
    return key;
}

identifier merged_reference(identifier column) {
    column.table_identity = multitables_table().table_id;
    column.table = multitables_table().table;
    return column;
}

std::string kept_apart_name(std::string_view table, std::string_view column) {
    std::string name;
    name.reserve(table.size() + 1 + column.size());
    name.append(table).append(1, '.').append(column);
    return name;
}

column_request_key kept_apart_key(const column_request_key& key) {
    column_request_key apart = merged_key(key);
    // Both parts come from key, since merged_key() has already overwritten the table in apart: t1
    // and v give "t1.v".
    apart.column.column = kept_apart_name(key.column.table, key.column.column);
    return apart;
}

identifier kept_apart_reference(const identifier& column) {
    if (column.table.empty()) return column;
    identifier apart = merged_reference(column);
    apart.column = kept_apart_name(column.table, column.column);
    return apart;
}

std::string_view kept_apart_table(const column_request_key& key) {
    if (key.column.table != multitables_table().table) return {};
    const std::string_view name = key.column.column;
    // The column part may hold dots of its own: "t1.a.b" still gives t1.
    const std::size_t dot = name.find('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(0, dot);
}

}  // namespace mvl::query
