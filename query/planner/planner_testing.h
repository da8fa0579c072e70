// Fixtures of the planner tests: tables with columns, and row selections written as base time,
// offsets and the selected rows.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "query/planner/bucket_selection.h"
#include "query/planner/table_info.h"
#include "runtime/names/entry_id.h"

namespace mvl::query::testing {

struct column_spec {
    std::string name;
    std::int8_t type{2};
    std::optional<std::string> symbol_table;

    column_spec(const char* name_, std::int8_t type_ = 2) : name(name_), type(type_) {}
    column_spec(const char* name_, std::int8_t type_, const char* symbol_table_)
        : name(name_), type(type_), symbol_table(symbol_table_) {}
};

inline chord::entry_id identity_of(const std::string& name) {
    return chord::make_id(name.c_str(), name.size() + 1);
}

inline table_info make_table(const std::string& name, std::initializer_list<column_spec> columns) {
    table_info t{identity_of(name), name, {}};
    std::int64_t position = 0;
    for (const auto& c : columns) t.columns.emplace(c.name, column_info{c.type, position++, c.symbol_table});
    return t;
}

// A bucket of `offsets.size()` rows (offsets in ns from base_ms) with the listed rows selected.
inline bucket_selection bucket(std::int64_t base_ms, std::vector<std::int64_t> offsets,
                               std::initializer_list<std::size_t> selected) {
    bucket_selection b;
    b.base_time = base_ms;
    b.row_count = static_cast<std::uint32_t>(offsets.size());
    b.row_offsets = std::move(offsets);
    b.selection_words.assign(words_for_rows(b.row_count), 0);
    for (std::size_t row : selected) b.selection_words[row / 64] |= std::uint64_t{1} << (row % 64);
    return b;
}

// A bucket of the same fetch as `fetched` (its base, offsets and their stamp) with the listed rows
// selected, as the selections of one fetch's columns are made.
inline bucket_selection from_same_fetch(const bucket_selection& fetched,
                                        std::initializer_list<std::size_t> selected) {
    bucket_selection b = fetched;
    std::fill(b.selection_words.begin(), b.selection_words.end(), 0);
    for (std::size_t row : selected) b.selection_words[row / 64] |= std::uint64_t{1} << (row % 64);
    return b;
}

// The selected rows of a bucket, in order.
inline std::vector<std::size_t> selected_rows(const bucket_selection& b) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < b.row_count; ++i)
        if (b.selected(i)) rows.push_back(i);
    return rows;
}

}  // namespace mvl::query::testing
