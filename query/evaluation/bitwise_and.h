// The switches and kernels of bitwise AND. It gives a number for every pair of operands, never
// the null truth: the 64-bit AND of the two's-complement patterns where both operands are int64
// values or int64 rows, and zero wherever one is not (NULL, a bool, a double are no integers).
// The result is an int64 column with a row operand on either side, the left's row count when
// both are, else one int64. The row operands: the int64, double, time and text columns and
// views, and blob views; a truth and per-row boolean bytes are single operands here. Two int64
// row operands of different row counts are refused with MVL_E_INVALID_QUERY before any row is
// read; the zero kernels read no element and take the row count of their column side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "query/evaluation/binary_dispatch.h"

namespace mvl::query {

// For every right operand: the left operand's alternative decides through one jump.
value_slot& dispatch_bitwise_and_right_any(value_slot& out, const operand_binding& operands,
                                           const condition_value& left);

}  // namespace mvl::query

namespace mvl::query::kernels {

value_slot& bitwise_and_int64_int64_col(value_slot& out, std::int64_t left, const std::int64_t* right,
                                        std::size_t n);
value_slot& bitwise_and_int64_col_int64(value_slot& out, const std::int64_t* left, std::size_t n,
                                        std::int64_t right);
value_slot& bitwise_and_int64_col_int64_col(value_slot& out, const std::int64_t* left, std::size_t n,
                                            const std::int64_t* right, std::size_t right_n);

inline value_slot& zeros_of(value_slot& out, std::size_t n) {
    out.emplace(std::in_place_index<value_index::int64_col>, std::vector<std::int64_t>(n, 0));
    return out;
}

// n zeros, n the column side's row count (the left one's for two columns); no element read.
template <class L, class R>
value_slot& bitwise_and_zeros(value_slot& out, const L&, const R*, std::size_t right_n) {
    return zeros_of(out, right_n);
}
template <class L, class R>
value_slot& bitwise_and_zeros(value_slot& out, const L*, std::size_t left_n, const R&) {
    return zeros_of(out, left_n);
}
template <class L, class R>
value_slot& bitwise_and_zeros(value_slot& out, const L*, std::size_t left_n, const R*, std::size_t) {
    return zeros_of(out, left_n);
}

}  // namespace mvl::query::kernels
