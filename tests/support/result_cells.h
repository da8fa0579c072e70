// Result cells as the C interface hands them out, made from values, for tests and benchmarks that
// build the rows they expect; `same_cell` compares such a cell with a received one (doubles within
// a relative 1e-9, texts by their bytes).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "client/api.h"

namespace mvl::testing {

inline mvl_query_cell_t time_cell(mvl_timespec_t t) {
    mvl_query_cell_t c{};
    c.type = MVL_QUERY_CELL_TIMESTAMP;
    c.value.timestamp = t;
    return c;
}
inline mvl_query_cell_t double_cell(double d) {
    mvl_query_cell_t c{};
    c.type = MVL_QUERY_CELL_DOUBLE;
    c.value.double_value = d;
    return c;
}
inline mvl_query_cell_t int_cell(std::int64_t i) {
    mvl_query_cell_t c{};
    c.type = MVL_QUERY_CELL_INT64;
    c.value.int64_value = i;
    return c;
}
inline mvl_query_cell_t count_cell(std::uint64_t n) {
    mvl_query_cell_t c{};
    c.type = MVL_QUERY_CELL_COUNT;
    c.value.count = n;
    return c;
}
// Points at the caller's bytes, which must outlive the cell.
inline mvl_query_cell_t text_cell(const void* data, std::size_t length) {
    mvl_query_cell_t c{};
    c.type = MVL_QUERY_CELL_STRING;
    c.value.bytes.data = data;
    c.value.bytes.length = static_cast<std::uint32_t>(length);
    return c;
}

inline bool same_cell(const mvl_query_cell_t& want, const mvl_query_cell_t& got) {
    if (got.type != want.type) return false;
    switch (want.type) {
        case MVL_QUERY_CELL_TIMESTAMP:
            return got.value.timestamp.tv_sec == want.value.timestamp.tv_sec &&
                   got.value.timestamp.tv_nsec == want.value.timestamp.tv_nsec;
        case MVL_QUERY_CELL_DOUBLE: {
            const double a = got.value.double_value, b = want.value.double_value;
            return std::fabs(a - b) <= 1e-9 * (std::fabs(a) + std::fabs(b) + 1.0);
        }
        case MVL_QUERY_CELL_INT64:
            return got.value.int64_value == want.value.int64_value;
        case MVL_QUERY_CELL_COUNT:
            return got.value.count == want.value.count;
        case MVL_QUERY_CELL_STRING:
            return got.value.bytes.length == want.value.bytes.length &&
                   (want.value.bytes.length == 0 ||
                    std::memcmp(got.value.bytes.data, want.value.bytes.data, want.value.bytes.length) == 0);
        default:
            return false;
    }
}

}  // namespace mvl::testing
