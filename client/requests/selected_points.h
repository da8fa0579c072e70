// The selected rows of one column as a points array of the column's type, for SELECT execution:
// one call per type N (0 double, 1 blob, 2 int64, 3 timestamp, 4 string, 5 symbol).
//
// - The column must be exactly of type N (blob and string do not stand for each other here):
//   else 0xB1000022.
// - A selection without a set bit sends nothing: the array pointer becomes NULL (a caller's
//   array too) and the count 0.
// - Otherwise the selected-rows read, then the hand-back of the type: make_points_array(),
//   make_blob_points_array() or make_symbol_points_array() (names from the symbol table named
//   by `symbol_table`, the column's). The shard records are freed on every path.
// Calling thread.
#pragma once

#include <cstddef>
#include <span>

#include "client/requests/range_reads.h"
#include "client/requests/symbol_points.h"

namespace mvl::client {

template <int N>
struct point_of;
template <>
struct point_of<0> {
    using type = double_point;
};
template <>
struct point_of<1> {
    using type = blob_point;
};
template <>
struct point_of<2> {
    using type = int64_point;
};
template <>
struct point_of<3> {
    using type = timestamp_point;
};
template <>
struct point_of<4> {
    using type = blob_point;
};
template <>
struct point_of<5> {
    using type = symbol_point;
};

template <int N>
mvl_error_t ts_get_selected_points(api::handle& h, const transaction_token& token, const range_table& table,
                                   const range_column& column, std::span<const ranged_selection> selection,
                                   typename point_of<N>::type*& points, std::size_t& count,
                                   std::string_view symbol_table = {}) {
    if (static_cast<int>(column.type) != N) return MVL_E_INCOMPATIBLE_TYPE;
    if (bitmaps_all_zero(selection)) {
        points = nullptr;
        count = 0;
        return MVL_SUCCESS;
    }
    shard_records<typename range_chunk_of<N>::type> records;
    if (const mvl_error_t s = ts_get_selected<N>(h, token, table, column, selection, records);
        s != MVL_SUCCESS)
        return s;
    if constexpr (N == 5)
        return make_symbol_points_array(h, symbol_table, records, points, count);
    else if constexpr (N == 1 || N == 4)
        return make_blob_points_array(h, records, points, count);
    else
        return make_points_array(h, records, points, count);
}

}  // namespace mvl::client
