// The values of the generated tables' cells as the row model computes with them, and the result
// cells they make: null, a double, an integer, a text (STRING or SYMBOL), a blob, a time.
#pragma once

#include <fmt/format.h>

#include <compare>
#include <cstdint>
#include <string>
#include <variant>

#include "tests/road/random_tables.h"
#include "tests/road/statement_results.h"

namespace mvl::road_testing::row_model {

using random_tables::point;
using statement_results::cell;

struct blob {
    std::string bytes;
    auto operator<=>(const blob&) const = default;
};
using value = std::variant<std::monostate, double, std::int64_t, std::string, blob, point>;

// The row's value of a column or of one of the arithmetic texts the generator writes; null for a
// null or absent cell, and for a name the tables do not hold.
inline value value_of(const random_tables::row& r, const std::string& column) {
    if (column == "k") return r.k;
    if (column == "d") return r.d ? value(*r.d) : value();
    if (column == "i") return r.i ? value(*r.i) : value();
    if (column == "s") return r.s ? value(*r.s) : value();
    if (column == "y") return r.y ? value(*r.y) : value();
    if (column == "b") return r.b ? value(blob{*r.b}) : value();
    if (column == "ts") return r.ts ? value(*r.ts) : value();
    if (column == "$timestamp") return r.t;
    if (column == "d + 1") return r.d ? value(*r.d + 1) : value();
    if (column == "i * 2") return r.i ? value(*r.i * 2) : value();
    if (column == "d - i") return r.d && r.i ? value(*r.d - static_cast<double>(*r.i)) : value();
    return {};
}

inline cell cell_of(const value& v) {
    struct visitor {
        cell operator()(std::monostate) const { return statement_results::null_cell(); }
        cell operator()(double d) const { return {MVL_QUERY_CELL_DOUBLE, fmt::format("d:{}", d), d}; }
        cell operator()(std::int64_t i) const { return {MVL_QUERY_CELL_INT64, std::to_string(i), 0}; }
        cell operator()(const std::string& s) const {
            return {MVL_QUERY_CELL_STRING, fmt::format("'{}'", s), 0};
        }
        cell operator()(const blob& b) const {
            std::string hex = "x'";
            for (const char c : b.bytes) hex += fmt::format("{:02x}", static_cast<unsigned char>(c));
            return {MVL_QUERY_CELL_BLOB, hex + "'", 0};
        }
        cell operator()(const point& p) const {
            return {MVL_QUERY_CELL_TIMESTAMP, random_tables::time_text(p), 0};
        }
    };
    return std::visit(visitor{}, v);
}

inline cell count_cell(std::uint64_t n) {
    return {MVL_QUERY_CELL_COUNT, fmt::format("#{}", n), 0};
}

}  // namespace mvl::road_testing::row_model
