// Fixtures of the tests that rework the columns a statement received: an environment over a few
// tables whose column-request table is filled by hand, columns written as time and value lists,
// and the reads back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/wire/column_request_key.h"
#include "query/planner/timestamped_column.h"
#include "query/runner/query_context.h"
#include "query/tree/selected_entry.h"
#include "runtime/names/entry_key.h"

namespace mvl::query::column_request_testing {

// The id is derived from the table name, so two calls with the same names give equal ids, and a
// request stored under one can be found with the other.
inline table_column_id table_column_of(const std::string& table, const std::string& column) {
    const api::entry_key key(table);
    return {key.id, table, column};
}

// Sets only the column and leaves the rest at its defaults. add() and find() both build their keys
// here, which is what makes them meet in the environment's map.
inline column_request_key plain_request_key(const std::string& table, const std::string& column) {
    column_request_key key;
    key.column = table_column_of(table, column);
    return key;
}

// Whole seconds with zero nanoseconds; negative values give times before 1970.
inline std::vector<mvl::timespec> at_seconds(std::initializer_list<std::int64_t> s) {
    std::vector<mvl::timespec> out;
    for (const std::int64_t v : s) out.push_back({v, 0});
    return out;
}

// Pairs times[i] with values[i]. The times set the number of rows, so `values` must be at least as
// long; surplus values are ignored. `type` has to suit Value, as the wrappers below pair them: 0
// with double, 2 with int64 and 5 with buffers.
template <class Value>
std::shared_ptr<timestamped_column> column_with_rows(std::int32_t type,
                                                     const std::vector<mvl::timespec>& times,
                                                     const std::vector<Value>& values) {
    auto column = std::make_shared<timestamped_column>(rows_from_nodes, type);
    for (std::size_t i = 0; i < times.size(); ++i) column->append(times[i], Value(values[i]));
    return column;
}

inline std::shared_ptr<timestamped_column> double_column(const std::vector<mvl::timespec>& times,
                                                         const std::vector<double>& values) {
    return column_with_rows<double>(0, times, values);
}
inline std::shared_ptr<timestamped_column> int64_column(const std::vector<mvl::timespec>& times,
                                                        const std::vector<std::int64_t>& values) {
    return column_with_rows<std::int64_t>(2, times, values);
}
// Copies each text by its size, so embedded zero bytes survive.
inline std::shared_ptr<timestamped_column> string_column(const std::vector<mvl::timespec>& times,
                                                         const std::vector<std::string>& values) {
    std::vector<mvl::shared_buffer> buffers;
    for (const std::string& v : values) buffers.push_back(make_shared_buffer(v.data(), v.size()));
    return column_with_rows<mvl::shared_buffer>(5, times, buffers);
}

// Drops the nanoseconds, so rows within the same second look alike here.
inline std::vector<std::int64_t> row_seconds(const timestamped_column& column) {
    std::vector<std::int64_t> out;
    std::visit(
        [&](const auto& r) {
            for (const mvl::timespec& t : r.times) out.push_back(t.seconds);
        },
        column.storage());
    return out;
}

// Value names the storage that is read, so it must be the type the column actually holds, not one
// it could convert to.
template <class Value>
std::vector<Value> row_values(const timestamped_column& column) {
    return column.rows<column_rows<Value>>().values;
}

// A null buffer reads back as an empty string. A test that must tell a null row from an empty text
// has to look at the cells instead.
inline std::vector<std::string> row_texts(const timestamped_column& column) {
    std::vector<std::string> out;
    for (const mvl::shared_buffer& b : column.rows<buffer_rows>().values)
        out.emplace_back(b ? std::string(reinterpret_cast<const char*>(b->data()), b->size())
                           : std::string());
    return out;
}

// A statement over the given tables (the environment's table set orders them by name).
struct statement_fixture {
    // The environment points at these two members, so the fixture has to stay where it was built:
    // a copy's environment would still refer to the original's tables and selected items.
    std::set<named_table> tables;
    std::list<selected_entry> selected;
    statement_environment environment;

    explicit statement_fixture(const std::vector<std::string>& names) {
        for (const std::string& n : names) insert_table_name(tables, api::entry_key(n));
        environment.tables = &tables;
        environment.selected = &selected;
    }

    // Files the rows under the plain key, replacing any already there. The returned pointer shares
    // ownership with the environment, so changes made through it are seen by the code under test.
    std::shared_ptr<timestamped_column> add(const std::string& table, const std::string& column,
                                            std::shared_ptr<timestamped_column> rows) {
        environment.columns[plain_request_key(table, column)] = rows;
        return rows;
    }

    // Gives null when the column was not requested or has been removed. The pointer is borrowed
    // and lasts only as long as the environment or another owner keeps the column.
    const timestamped_column* find(const std::string& table, const std::string& column) const {
        const auto it = environment.columns.find(plain_request_key(table, column));
        return it == environment.columns.end() ? nullptr : it->second.get();
    }

    // Adds an item without an alias. The position is stored as given, so a test can list items out
    // of order or leave gaps.
    void select(const std::string& table, const std::string& column, std::uint32_t position,
                bool hidden = false) {
        selected.emplace_back(std::string(), identifier(table, column), position, hidden);
    }
};

}  // namespace mvl::query::column_request_testing
