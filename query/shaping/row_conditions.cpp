/*
 * Binds a condition to one row by turning each column reference into a literal. The walk over the
 * condition hands every reference to the row lookup, which passes the cell it finds to the literal
 * conversion. A column the row lacks takes the same route as a NULL cell, so both end as the same
 * NaN.
 */
#include "query/shaping/row_conditions.h"

#include <bit>
#include <cstdint>
#include <string>

namespace mvl::query {

v0::conditional_expression cell_to_condition_literal(const result_cell& cell) {
    using condition_type = v0::conditional_expression;
    switch (cell.type) {
        case MVL_QUERY_CELL_DOUBLE:
            return condition_type(cell.value.double_value);
        case MVL_QUERY_CELL_BLOB:
        case MVL_QUERY_CELL_STRING: {
            const auto* bytes = static_cast<const char*>(cell.value.bytes.data);
            // The explicit length keeps the bytes after a NUL; a null pointer gives the empty
            // string whatever length the cell states.
            return condition_type(bytes == nullptr ? std::string()
                                                   : std::string(bytes, cell.value.bytes.length));
        }
        case MVL_QUERY_CELL_INT64:
            return condition_type(std::int64_t{cell.value.int64_value});
        case MVL_QUERY_CELL_TIMESTAMP:
            return condition_type(mvl::timespec{cell.value.timestamp.tv_sec, cell.value.timestamp.tv_nsec});
        case MVL_QUERY_CELL_COUNT:
            // Widened without sign: a count is never negative.
            return condition_type(static_cast<std::int64_t>(cell.value.count));
        default:
            // Written as bits so that every NULL gives the one quiet NaN pattern, which an exact
            // bit comparison can recognise.
            return condition_type(std::bit_cast<double>(std::uint64_t{0x7FF8000000000000}));
    }
}

v0::conditional_expression bind_column_reference(const identifier& reference, const row_values& row) {
    column_request_key key;
    key.column = table_column_id{reference.table_identity, reference.table, reference.column};
    const auto found = row.find(key);
    if (found != row.end()) return cell_to_condition_literal(found->second);
    result_cell missing{};
    missing.type = MVL_QUERY_CELL_NULL;
    return cell_to_condition_literal(missing);
}

v0::conditional_expression bind_row_condition(const v0::conditional_expression& condition,
                                              const row_values& row) {
    return bind_identifiers(
        condition, [&](const identifier& reference) { return bind_column_reference(reference, row); });
}

}  // namespace mvl::query
