// Result cells for the shaping tests, written as calls. Byte cells point at the caller's bytes,
// which must outlive the cell.
#pragma once

#include <cstdint>
#include <cstring>

#include "query/shaping/query_result.h"

namespace mvl::query::shaping_testing {

// Starts from a value-initialised cell and sets only the type. The builders below call it, then
// fill the payload member that matches their type; called directly, it gives a cell whose type has
// no payload set.
inline result_cell typed_cell(std::int32_t type) {
    result_cell c{};
    c.type = type;
    return c;
}
inline result_cell null_cell() {
    return typed_cell(MVL_QUERY_CELL_NULL);
}
inline result_cell int_cell(std::int64_t v) {
    result_cell c = typed_cell(MVL_QUERY_CELL_INT64);
    c.value.int64_value = v;
    return c;
}
inline result_cell double_cell(double v) {
    result_cell c = typed_cell(MVL_QUERY_CELL_DOUBLE);
    c.value.double_value = v;
    return c;
}
// The length is explicit, so the bytes may contain zeros.
inline result_cell bytes_cell(const void* bytes, std::uint32_t length, std::int32_t type) {
    result_cell c = typed_cell(type);
    c.value.bytes = {bytes, length};
    return c;
}
// Measures with strlen: the text must be non-null and zero-terminated, and "ab\0c" gives length 2.
// Use bytes_cell for such content.
inline result_cell text_cell(const char* text, std::int32_t type = MVL_QUERY_CELL_STRING) {
    return bytes_cell(text, static_cast<std::uint32_t>(std::strlen(text)), type);
}
// Both parts are stored as given, with no carry: 1500000000 nanoseconds stays 1500000000.
inline result_cell time_cell(std::int64_t seconds, std::int64_t nanoseconds) {
    result_cell c = typed_cell(MVL_QUERY_CELL_TIMESTAMP);
    c.value.timestamp = {seconds, nanoseconds};
    return c;
}
inline result_cell count_cell(std::uint32_t v) {
    result_cell c = typed_cell(MVL_QUERY_CELL_COUNT);
    c.value.count = v;
    return c;
}

}  // namespace mvl::query::shaping_testing
