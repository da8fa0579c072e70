// Columns and row texts for the tests of row assembly, the table builders and the result
// builder: columns of every storage kind built from (seconds, value) rows, and result rows
// written as one text per row ("i:5 null s:abc"), so a case compares whole tables at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "query/planner/timestamped_column.h"
#include "query/shaping/query_result.h"
#include "runtime/memory/buffer.h"

namespace mvl::query::result_rows_testing {

template <class Value>
std::shared_ptr<timestamped_column> column_of(std::int32_t type,
                                              const std::vector<std::pair<mvl::timespec, Value>>& rows) {
    auto column = std::make_shared<timestamped_column>(rows_from_nodes, type);
    for (const auto& [time, value] : rows) column->append(time, value);
    return column;
}

inline mvl::timespec at(std::int64_t seconds) {
    return mvl::timespec{seconds, 0};
}

inline std::shared_ptr<timestamped_column> ints(
    const std::vector<std::pair<std::int64_t, std::int64_t>>& rows,
    std::int32_t type = MVL_QUERY_CELL_INT64) {
    std::vector<std::pair<mvl::timespec, std::int64_t>> timed;
    for (const auto& [s, v] : rows) timed.emplace_back(at(s), v);
    return column_of(type, timed);
}

inline std::shared_ptr<timestamped_column> doubles(const std::vector<std::pair<std::int64_t, double>>& rows) {
    std::vector<std::pair<mvl::timespec, double>> timed;
    for (const auto& [s, v] : rows) timed.emplace_back(at(s), v);
    return column_of(MVL_QUERY_CELL_DOUBLE, timed);
}

inline std::shared_ptr<timestamped_column> texts(
    const std::vector<std::pair<std::int64_t, std::string>>& rows,
    std::int32_t type = MVL_QUERY_CELL_STRING) {
    std::vector<std::pair<mvl::timespec, mvl::shared_buffer>> timed;
    for (const auto& [s, v] : rows) timed.emplace_back(at(s), mvl::make_shared_buffer(v.data(), v.size()));
    return column_of(type, timed);
}

inline std::shared_ptr<timestamped_column> time_points(
    const std::vector<std::pair<std::int64_t, mvl::timespec>>& rows) {
    std::vector<std::pair<mvl::timespec, mvl::timespec>> timed;
    for (const auto& [s, v] : rows) timed.emplace_back(at(s), v);
    return column_of(MVL_QUERY_CELL_TIMESTAMP, timed);
}

inline std::string cell_text(const result_cell& c) {
    switch (c.type) {
        case MVL_QUERY_CELL_NULL:
            return "null";
        case MVL_QUERY_CELL_DOUBLE: {
            std::string s = std::to_string(c.value.double_value);
            s.erase(s.find_last_not_of('0') + 1);
            if (!s.empty() && s.back() == '.') s.pop_back();
            return "d:" + s;
        }
        case MVL_QUERY_CELL_BLOB:
        case MVL_QUERY_CELL_STRING: {
            std::string text = c.type == MVL_QUERY_CELL_BLOB ? "b:" : "s:";
            text.append(static_cast<const char*>(c.value.bytes.data), c.value.bytes.length);
            return text;
        }
        case MVL_QUERY_CELL_INT64:
            return "i:" + std::to_string(c.value.int64_value);
        case MVL_QUERY_CELL_TIMESTAMP:
            return "t:" + std::to_string(c.value.timestamp.tv_sec) + "." +
                   std::to_string(c.value.timestamp.tv_nsec);
        case MVL_QUERY_CELL_COUNT:
            return "c:" + std::to_string(c.value.count);
        default:
            return "type " + std::to_string(c.type);
    }
}

// Rows built one by one or a result's table of rows.
template <class Rows>
std::vector<std::string> row_texts(const Rows& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        std::string line;
        // Appended piece by piece: GCC 12 at -O3 misjudges a text + string&& here (-Wrestrict).
        for (const result_cell& c : row) {
            if (!line.empty()) line += ' ';
            line += cell_text(c);
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace mvl::query::result_rows_testing
