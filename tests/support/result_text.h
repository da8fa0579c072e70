// A query result as text, the way the statement files write it: a cell by its type (NULL,
// d:1.5, 7, #3, 'text', x'00ff', 2020-01-01T01:00:00.000000000), a table as its column line
// followed by one line per row, cells separated by " | ".
#pragma once

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "client/api.h"

namespace mvl::testing {

inline std::string cell_text(const mvl_query_cell_t& c) {
    switch (c.type) {
        case MVL_QUERY_CELL_NULL:
            return "NULL";
        case MVL_QUERY_CELL_DOUBLE:
            return fmt::format("d:{}", c.value.double_value);
        case MVL_QUERY_CELL_BLOB: {
            std::string hex = "x'";
            const auto* bytes = static_cast<const unsigned char*>(c.value.bytes.data);
            for (std::uint32_t i = 0; i < c.value.bytes.length; ++i) hex += fmt::format("{:02x}", bytes[i]);
            return hex + "'";
        }
        case MVL_QUERY_CELL_INT64:
            return std::to_string(c.value.int64_value);
        case MVL_QUERY_CELL_TIMESTAMP: {
            // By days and seconds into the day: fmt's time formatter goes through nanoseconds,
            // which overflow before 1677 and after 2262. The year as %Y writes it.
            const std::int64_t s = c.value.timestamp.tv_sec;
            const std::int64_t day = s / 86'400 - (s % 86'400 < 0 ? 1 : 0);
            const std::int64_t in_day = s - day * 86'400;
            const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
            return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}", static_cast<int>(date.year()),
                               static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                               in_day / 3600, in_day / 60 % 60, in_day % 60, c.value.timestamp.tv_nsec);
        }
        case MVL_QUERY_CELL_COUNT:
            // fmt rather than "x" + std::string: GCC 12 at -O3 misreads the latter's insert.
            return fmt::format("#{}", c.value.count);
        case MVL_QUERY_CELL_STRING:
            return fmt::format(
                "'{}'", std::string_view(static_cast<const char*>(c.value.bytes.data), c.value.bytes.length));
        default:
            return fmt::format("type {}", static_cast<int>(c.type));
    }
}

// The row lines of a result, each "cell | cell | ...".
inline std::vector<std::string> row_texts(const mvl_query_result_t& r) {
    std::vector<std::string> rows;
    for (std::uint32_t row = 0; row < r.row_count; ++row) {
        std::string cells;
        for (std::uint32_t i = 0; i < r.column_count; ++i)
            cells.append(i == 0 ? "" : " | ").append(cell_text(r.rows[row][i]));
        rows.push_back(std::move(cells));
    }
    return rows;
}

// The result's table: the column line (none without columns), then "row " and each row.
inline std::vector<std::string> table_lines(const mvl_query_result_t& r) {
    std::vector<std::string> lines;
    if (r.column_count == 0 && r.row_count == 0) return lines;
    std::string names;
    for (std::uint32_t i = 0; i < r.column_count; ++i)
        names.append(i == 0 ? "" : " | ").append(r.columns[i].name, r.columns[i].length);
    lines.push_back("columns " + names);
    for (std::string& row : row_texts(r)) lines.push_back("row " + row);
    return lines;
}

}  // namespace mvl::testing
