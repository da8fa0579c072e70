// Fixtures of the scan tests: received columns written as value lists, the select items
// scanned over them, and lookups into the groups the scan made.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "query/execution/table_scan.h"

namespace mvl::query::scan_testing {

inline constexpr std::uint8_t plain = column_request_key::default_kind;
constexpr auto code_of(aggregation_type t) {
    return static_cast<std::uint8_t>(t);
}

inline column_request_key request(std::uint8_t kind, const std::string& table, std::string column) {
    column_request_key key;
    key.kind = kind;
    if (!table.empty()) key.column.table_id = api::entry_key(table).id;
    key.column.table = table;
    key.column.column = std::move(column);
    return key;
}

inline mvl::timespec second(std::int64_t s) {
    return {s, 0};
}

// The received columns of a statement and the select items scanned over them.
struct scan_fixture {
    scan_column_table columns;
    std::vector<scan_item> items;
    group_by_spec group_by;
    scan_state state;

    template <class Value>
    void column(const std::string& table, const std::string& name, std::int32_t type,
                std::vector<Value> values, std::vector<mvl::timespec> times = {}) {
        auto c = std::make_shared<timestamped_column>(rows_from_nodes, type);
        for (std::size_t i = 0; i < values.size(); ++i)
            c->append(times.empty() ? second(static_cast<std::int64_t>(i)) : times[i], values[i]);
        columns[request(plain, table, name)] = c;
    }
    void select(std::uint32_t position, std::vector<column_request_key> requests) {
        items.push_back({position, std::move(requests)});
    }
    void group_by_columns(const std::string& table, std::vector<std::string> names) {
        group_by.columns.emplace_back(api::entry_key(table), std::move(names));
    }
    void scan(const std::string& table) {
        scan_tables({columns, items, group_by, state}, api::entry_key(table));
    }
    // The FROM tables scanned as one statement over them scans them, merging their columns.
    void scan_together(const std::vector<std::string>& tables) {
        std::vector<api::entry_key> keys;
        for (const std::string& table : tables) keys.emplace_back(table);
        scan_tables({columns, items, group_by, state, true}, keys);
    }

    // The one group of the scan (asserted by the caller).
    const group_columns& only_group() const { return state.groups.begin()->second; }
    const group_column_entry* entry(const group_columns& g, std::uint32_t position, std::uint8_t kind,
                                    const std::string& column) const {
        const auto it = g.find({position, kind, column});
        return it == g.end() ? nullptr : &it->second;
    }
};

inline mvl::shared_buffer text(const std::string& s) {
    return mvl::make_shared_buffer(s.data(), s.size());
}

}  // namespace mvl::query::scan_testing
