// A statement's outcome as the randomized road tests compare it: its status, message, column
// names and rows of cells. A null marker (NaN, the minimum int64, the null time, an empty text)
// reads as the null cell, since the roads may give either for one null value; doubles compare to a
// relative 1e-9, since the nodes and the client may fold in their own order.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/support/result_text.h"

namespace mvl::road_testing::statement_results {

struct cell {
    int type = MVL_QUERY_CELL_NULL;
    std::string text;  // as result_text.h writes it
    double real = 0;   // a double cell's value

    bool operator==(const cell& o) const {
        if (type != o.type) return false;
        if (type != MVL_QUERY_CELL_DOUBLE) return text == o.text;
        if (real == o.real) return true;  // infinities too
        return std::fabs(real - o.real) <= 1e-9 * std::max({1.0, std::fabs(real), std::fabs(o.real)});
    }
    bool operator<(const cell& o) const { return type != o.type ? type < o.type : text < o.text; }
};

inline cell null_cell() {
    return {MVL_QUERY_CELL_NULL, "NULL", 0};
}

inline cell cell_of(const mvl_query_cell_t& c) {
    switch (c.type) {
        case MVL_QUERY_CELL_DOUBLE:
            if (std::isnan(c.value.double_value)) return null_cell();
            return {c.type, mvl::testing::cell_text(c), c.value.double_value};
        case MVL_QUERY_CELL_INT64:
            if (c.value.int64_value == std::numeric_limits<std::int64_t>::min()) return null_cell();
            break;
        case MVL_QUERY_CELL_TIMESTAMP:
            if (c.value.timestamp.tv_sec == MVL_TIMESTAMP_NULL_SECONDS) return null_cell();
            break;
        case MVL_QUERY_CELL_STRING:
        case MVL_QUERY_CELL_BLOB:
            if (c.value.bytes.length == 0) return null_cell();
            break;
        default:
            break;
    }
    return {c.type, mvl::testing::cell_text(c), 0};
}

using row = std::vector<cell>;

struct outcome {
    mvl_error_t status = MVL_SUCCESS;
    std::string message;
    std::vector<std::string> columns;
    std::vector<row> rows;
};

inline outcome run(mvl_handle_t h, const std::string& text) {
    mvl_query_result_t* result = nullptr;
    outcome out;
    out.status = mvl_query(h, text.c_str(), &result);
    if (result != nullptr) {
        if (result->message != nullptr) out.message.assign(result->message, result->message_length);
        if (out.status == MVL_SUCCESS) {
            for (std::uint32_t c = 0; c < result->column_count; ++c)
                out.columns.emplace_back(result->columns[c].name, result->columns[c].length);
            for (std::uint32_t r = 0; r < result->row_count; ++r) {
                row cells;
                for (std::uint32_t c = 0; c < result->column_count; ++c)
                    cells.push_back(cell_of(result->rows[r][c]));
                out.rows.push_back(std::move(cells));
            }
        }
        mvl_release(h, result);
    }
    return out;
}

inline std::string row_text(const row& r) {
    std::string out;
    for (const cell& c : r) out.append(out.empty() ? "" : " | ").append(c.text);
    return out;
}

inline std::string outcome_text(const outcome& o, std::size_t at_most = 30) {
    if (o.status != MVL_SUCCESS)
        return fmt::format("status {:#x} \"{}\"", static_cast<std::uint32_t>(o.status), o.message);
    std::string out = fmt::format("{} rows; columns", o.rows.size());
    for (const std::string& c : o.columns) out += " " + c;
    for (std::size_t r = 0; r < o.rows.size() && r < at_most; ++r) out += "\n    " + row_text(o.rows[r]);
    if (o.rows.size() > at_most) out += "\n    ...";
    return out;
}

// How b differs from a, empty when they agree: statuses, then (for successes) the rows, in order
// or as multisets when the order is not defined. Column names are compared only when asked: the
// variant with an added WHERE names its columns alike, a model does not name them.
inline std::string difference(const outcome& a, const outcome& b, bool ordered, bool names = true) {
    if (a.status != b.status)
        return fmt::format("status {:#x} against {:#x}", static_cast<std::uint32_t>(a.status),
                           static_cast<std::uint32_t>(b.status));
    if (a.status != MVL_SUCCESS) return {};
    if (names && a.columns != b.columns) return "other column names";
    std::vector<row> x = a.rows, y = b.rows;
    if (!ordered) {
        std::sort(x.begin(), x.end());
        std::sort(y.begin(), y.end());
        // Doubles equal within the tolerance may sort apart by their texts (-1.5000000000000007
        // and -1.4999999999999982): each row is matched with an equal one of the other side,
        // looked for from its own place on.
        std::vector<bool> matched(y.size(), false);
        for (std::size_t r = 0; r < x.size(); ++r) {
            bool found = false;
            for (std::size_t n = 0; n < y.size() && !found; ++n) {
                const std::size_t at = (r + n) % y.size();
                if (!matched[at] && x[r] == y[at]) matched[at] = found = true;
            }
            if (!found)
                return fmt::format("row {}: {} against {}", r, row_text(x[r]),
                                   r < y.size() ? row_text(y[r]) : std::string("no row"));
        }
    }
    for (std::size_t r = 0; ordered && r < std::min(x.size(), y.size()); ++r)
        if (x[r] != y[r]) return fmt::format("row {}: {} against {}", r, row_text(x[r]), row_text(y[r]));
    if (x.size() != y.size()) return fmt::format("{} rows against {}", x.size(), y.size());
    return {};
}

}  // namespace mvl::road_testing::statement_results
