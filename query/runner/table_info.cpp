/*
 * Turns received columns into a list sorted by name and keeps table records sorted the same way,
 * so that tables and columns are found by binary search. The lookups rely on the order the
 * inserting code keeps; a vector filled or renamed by other means would make them miss entries.
 * The find functions return pointers into the vectors, which a later insertion into the same
 * vector can invalidate.
 */
#include "query/runner/table_info.h"

#include <algorithm>

namespace mvl::query {

namespace {

// std::string_view compares as unsigned chars (char_traits<char>::compare), a proper prefix first.
auto record_before = [](const std::pair<api::entry_key, stored_table_info>& r, std::string_view name) {
    return std::string_view(r.first.alias) < name;
};

}  // namespace

std::vector<stored_column_info> convert_wire_columns(const std::vector<wire_column>& columns) {
    std::vector<stored_column_info> out;
    out.reserve(columns.size());
    for (const wire_column& c : columns) {
        const std::string_view name = column_name(c.name);
        // Received columns b, a, b give a, b: a is put before the first b, and the second b finds
        // its name taken and is dropped.
        const auto at =
            std::lower_bound(out.begin(), out.end(), name,
                             [](const stored_column_info& a, std::string_view b) { return a.name < b; });
        if (at != out.end() && at->name == name) continue;
        // Sorting loses the received order, so a column's index has to be carried along; its place
        // in `out` says nothing about it.
        stored_column_info info{std::string(name), static_cast<std::int8_t>(c.type), c.index, std::nullopt};
        if (c.type == symbol_column_type) info.symbol_table.emplace(c.symbol_table);
        out.insert(at, std::move(info));
    }
    return out;
}

stored_table_info to_table_info(const table_info_reply& reply) {
    return stored_table_info{convert_wire_columns(reply.columns), reply.shard_size};
}

bool insert_table_info(table_info_records& records, api::entry_key key, stored_table_info info) {
    const auto at =
        std::lower_bound(records.begin(), records.end(), std::string_view(key.alias), record_before);
    if (at != records.end() && at->first.alias == key.alias) return false;
    records.emplace(at, std::move(key), std::move(info));
    return true;
}

const stored_table_info* find_table_info(const table_info_records& records, std::string_view name) noexcept {
    const auto at = std::lower_bound(records.begin(), records.end(), name, record_before);
    // The search stops at the first name not less than the wanted one, so looking for "t" among
    // "s" and "t1" lands on "t1"; only the comparison tells a hit from a miss.
    return at != records.end() && at->first.alias == name ? &at->second : nullptr;
}

const stored_column_info* find_column_info(const stored_table_info& info, std::string_view name) noexcept {
    const auto at =
        std::lower_bound(info.columns.begin(), info.columns.end(), name,
                         [](const stored_column_info& c, std::string_view n) { return c.name < n; });
    return at != info.columns.end() && at->name == name ? &*at : nullptr;
}

}  // namespace mvl::query
