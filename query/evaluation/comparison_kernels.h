// The comparison kernels of a condition: the six comparison operators over a column (or span)
// and a single value, two columns, or the NULL literal and a column. Each writes kind 4 with one
// bit per row of its column operand (of the left one when both are columns) and is an instance of
// the row loops of kernel_loops.h; owning columns and spans of one element type share a kernel.
//
// - Numbers: int64 against int64 in the signed order; an int64 against a double converted to the
//   nearest double first, then compared exactly (IEEE: NaN equals nothing); only double against
//   double uses almost_equal for = and <>. The orderings are false where a NaN takes part.
//   A bool is the int64 0 or 1 before it meets either.
// - Time points: seconds, then nanoseconds, as stored (no normalisation).
// - Texts and blob rows: bytes as unsigned values, a prefix first; no case folding.
// - Null markers compare as the values they hold; only the NULL literal tests them
//   (null_test_rows): = <= >= select the null rows, <> the others, < > none.
// - Two columns: a right column shorter than the left is refused with MVL_E_INVALID_QUERY before
//   any row is read.
// The only other failure is std::bad_alloc, with the slot left empty.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "client/api.h"
#include "query/evaluation/condition_value.h"
#include "query/evaluation/kernel_loops.h"
#include "query/tree/constant_folding.h"

namespace mvl::query {

// The value a row or a single operand is compared as.
inline std::int64_t compared_as(std::int64_t x) noexcept {
    return x;
}
inline double compared_as(double x) noexcept {
    return x;
}
inline std::pair<std::int64_t, std::int64_t> compared_as(const mvl::timespec& t) noexcept {
    return {t.seconds, t.nanoseconds};
}
inline std::string_view compared_as(const std::string& s) noexcept {
    return s;
}
inline std::string_view compared_as(std::string_view s) noexcept {
    return s;
}
inline std::string_view compared_as(const blob_element& b) noexcept {
    return {reinterpret_cast<const char*>(b.begin), static_cast<std::size_t>(b.end - b.begin)};
}

// The null marker of each element type; the NULL literal's tests read it.
inline bool holds_null_marker(std::int64_t x) noexcept {
    return x == std::numeric_limits<std::int64_t>::min();
}
inline bool holds_null_marker(double x) noexcept {
    return std::isnan(x);
}
inline bool holds_null_marker(const mvl::timespec& t) noexcept {
    return t.is_null();
}
inline bool holds_null_marker(const std::string& s) noexcept {
    return s.empty();
}
inline bool holds_null_marker(std::string_view s) noexcept {
    return s.empty();
}
inline bool holds_null_marker(const blob_element& b) noexcept {
    return b.begin == b.end;
}

// `a Op b` for two values of one comparison type.
template <class Op, class T>
bool plain_relation(const T& a, const T& b) noexcept {
    if constexpr (std::is_same_v<Op, equal>)
        return a == b;
    else if constexpr (std::is_same_v<Op, not_equal>)
        return !(a == b);
    else if constexpr (std::is_same_v<Op, less>)
        return a < b;
    else if constexpr (std::is_same_v<Op, less_equal>)
        return a <= b;
    else if constexpr (std::is_same_v<Op, greater>)
        return a > b;
    else {
        static_assert(std::is_same_v<Op, greater_equal>);
        return a >= b;
    }
}

// `a Op b` by the rules above, a and b as compared_as gives them.
template <class Op, class A, class B>
bool relation(const A& a, const B& b) noexcept {
    if constexpr (std::is_same_v<A, double> && std::is_same_v<B, double>) {
        if constexpr (std::is_same_v<Op, equal>)
            return almost_equal(a, b);
        else if constexpr (std::is_same_v<Op, not_equal>)
            return !almost_equal(a, b);
        else
            return plain_relation<Op>(a, b);
    } else if constexpr (std::is_same_v<A, double> || std::is_same_v<B, double>) {
        static_assert(std::is_arithmetic_v<A> && std::is_arithmetic_v<B>);
        return plain_relation<Op>(static_cast<double>(a), static_cast<double>(b));
    } else {
        static_assert(std::is_same_v<A, B>);
        return plain_relation<Op>(a, b);
    }
}

// What the NULL literal gives against a value that is null (or not): = <= >= the null test,
// <> its negation, < > never.
template <class Op>
constexpr bool null_literal_relation(bool is_null) noexcept {
    if constexpr (std::is_same_v<Op, not_equal>)
        return !is_null;
    else if constexpr (std::is_same_v<Op, less> || std::is_same_v<Op, greater>)
        return false;
    else
        return is_null;
}

}  // namespace mvl::query

namespace mvl::query::kernels {

// Row i Op right.
template <class Op, class L, class R>
value_slot& compare_rows_scalar(value_slot& out, const L* first, std::size_t n, const R& right) {
    const auto r = compared_as(right);
    return bitmap_of_rows(out, first, n, [r](const L& x) { return relation<Op>(compared_as(x), r); });
}

// left Op row i.
template <class Op, class L, class R>
value_slot& compare_scalar_rows(value_slot& out, const L& left, const R* first, std::size_t n) {
    const auto l = compared_as(left);
    return bitmap_of_rows(out, first, n, [l](const R& x) { return relation<Op>(l, compared_as(x)); });
}

// Left row i Op right row i over the left count; a shorter right run is refused.
template <class Op, class L, class R>
value_slot& compare_rows_rows(value_slot& out, const L* left, std::size_t n, const R* right,
                              std::size_t right_n) {
    // Reading on would pair rows with whatever follows the right column.
    if (right_n < n) throw MVL_E_INVALID_QUERY;
    return bitmap_of_row_pairs(out, left, right, n, [](const L& a, const R& b) {
        return relation<Op>(compared_as(a), compared_as(b));
    });
}

// The NULL literal against every row, on either side.
template <class Op, class T>
value_slot& null_test_rows(value_slot& out, const T* first, std::size_t n) {
    if constexpr (std::is_same_v<Op, less> || std::is_same_v<Op, greater>) {
        // Only the count matters: no row is read.
        out.emplace(std::in_place_index<value_index::truth>,
                    condition_result(condition_result::bitmap_kind, row_bitmap(n)));
        return out;
    } else {
        return bitmap_of_rows(out, first, n,
                              [](const T& x) { return null_literal_relation<Op>(holds_null_marker(x)); });
    }
}

// The kernels the benchmarks and the HAVING road name.
value_slot& less_double_col_double(value_slot& out, const double* first, std::size_t n, const double& right);
value_slot& equal_double_col_double(value_slot& out, const double* first, std::size_t n, const double& right);

}  // namespace mvl::query::kernels
