/*
 * Builds table records from information replies and keeps them in a vector sorted by name. The
 * single insert, the batch insert and the lookup all rely on that order, and on byte-wise
 * comparison of names, so records must enter the vector through these functions. Where a name
 * repeats, among columns or tables, the first one is kept.
 */
#include "query/planner/table_info.h"

#include <algorithm>

namespace mvl::query {

namespace {

// std::string_view compares as unsigned chars (char_traits<char>::compare), a proper prefix first.
bool record_before(const table_info& r, std::string_view name) noexcept {
    return r.name < name;
}

}  // namespace

column_map make_column_map(const std::vector<wire_column>& columns) {
    column_map map;
    map.reserve(columns.size());
    for (const wire_column& c : columns) {
        column_info info{static_cast<std::int8_t>(c.type), c.index, std::nullopt};
        // Filled even when the reply names no symbol table: a symbol column then holds an empty
        // string, while other columns hold no value.
        if (c.type == symbol_column_type) info.symbol_table.emplace(c.symbol_table);
        map.emplace(std::string(column_name(c.name)), std::move(info));  // keeps the first of a name
    }
    return map;
}

table_info to_table_info(const api::entry_key& table, const table_info_reply& reply) {
    return table_info{table.id, table.alias, make_column_map(reply.columns), reply.shard_size};
}

bool insert_table_info(table_info_records& records, table_info info) {
    const auto at =
        std::lower_bound(records.begin(), records.end(), std::string_view(info.name), record_before);
    // The position found is the first record not before the name, so this one comparison detects a
    // duplicate, and inserting there keeps the order.
    if (at != records.end() && at->name == info.name) return false;
    records.insert(at, std::move(info));
    return true;
}

void insert_table_infos(table_info_records& records, std::vector<table_info> infos) {
    // Stable: of two infos with one name, the first inserted is the one kept.
    std::stable_sort(infos.begin(), infos.end(),
                     [](const table_info& a, const table_info& b) { return a.name < b.name; });
    table_info_records merged;
    merged.reserve(records.size() + infos.size());
    auto old = records.begin();
    for (table_info& info : infos) {
        while (old != records.end() && old->name < info.name) merged.push_back(std::move(*old++));
        // `old` is not advanced, so further infos of the same name meet the same record and are
        // dropped too.
        if (old != records.end() && old->name == info.name) continue;
        // Catches repeats within the batch: of z, z the first is already at the back of `merged`.
        if (!merged.empty() && merged.back().name == info.name) continue;
        merged.push_back(std::move(info));
    }
    while (old != records.end()) merged.push_back(std::move(*old++));
    // Replaces the storage, so pointers obtained earlier from find_table_info no longer hold.
    records = std::move(merged);
}

const table_info* find_table_info(const table_info_records& records, std::string_view name) noexcept {
    const auto at = std::lower_bound(records.begin(), records.end(), name, record_before);
    // The pointer refers into `records` and is good until the vector changes.
    return at != records.end() && at->name == name ? &*at : nullptr;
}

const column_info* find_column_info(const table_info& info, std::string_view name) noexcept {
    const auto at = info.columns.find(name);
    return at != info.columns.end() ? &at->second : nullptr;
}

}  // namespace mvl::query
