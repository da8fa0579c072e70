// The arithmetic kernels: one family over the row loop of kernel_loops.h, instantiated per
// operator and pair of operand forms. An operand is a single value (`one`) or the rows of a
// column or span of its element type (`many`), read in place; the result is an owning column
// of the element the rule gives (int64 10, double 11, time point 12), one element per row of
// the column operand (with two, per row of the left one).
//
// A right column shorter than the left is refused with MVL_E_INVALID_QUERY before any row is
// read: its rows are not the rows of the left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "query/evaluation/arithmetic_rules.h"
#include "query/evaluation/condition_value.h"
#include "query/evaluation/kernel_loops.h"

namespace mvl::query::kernels {

template <class T>
struct one {
    using element = T;
    const T& value;
};

template <class T>
struct many {
    using element = T;
    std::span<const T> rows;
};

template <class T>
constexpr std::size_t column_index_of() noexcept {
    if constexpr (std::is_same_v<T, std::int64_t>)
        return value_index::int64_col;
    else if constexpr (std::is_same_v<T, double>)
        return value_index::double_col;
    else {
        static_assert(std::is_same_v<T, mvl::timespec>);
        return value_index::ts_col;
    }
}

// Refuses the pair of columns whose right one has fewer rows (see above).
void check_right_rows(std::size_t left, std::size_t right);

template <class Op, class A, class B>
value_slot& arithmetic(value_slot& out, many<A> left, one<B> right) {
    using R = decltype(arithmetic::element<Op>(std::declval<A>(), std::declval<B>()));
    const B& b = right.value;
    return column_of_rows<column_index_of<R>()>(out, left.rows.data(), left.rows.size(),
                                                [&b](const A& a) { return arithmetic::element<Op>(a, b); });
}

template <class Op, class A, class B>
value_slot& arithmetic(value_slot& out, one<A> left, many<B> right) {
    using R = decltype(arithmetic::element<Op>(std::declval<A>(), std::declval<B>()));
    const A& a = left.value;
    return column_of_rows<column_index_of<R>()>(out, right.rows.data(), right.rows.size(),
                                                [&a](const B& b) { return arithmetic::element<Op>(a, b); });
}

template <class Op, class A, class B>
value_slot& arithmetic(value_slot& out, many<A> left, many<B> right) {
    using R = decltype(arithmetic::element<Op>(std::declval<A>(), std::declval<B>()));
    check_right_rows(left.rows.size(), right.rows.size());
    const A* first = left.rows.data();
    const B* other = right.rows.data();
    // The loop hands each left row by reference into the left rows, so its offset is its row.
    return column_of_rows<column_index_of<R>()>(out, first, left.rows.size(), [first, other](const A& a) {
        return arithmetic::element<Op>(a, other[&a - first]);
    });
}

// The members the benchmark measures, by their names.
value_slot& plus_double_col_double(value_slot& out, const double* first, std::size_t n, const double& right);
value_slot& times_int64_col_int64(value_slot& out, const std::int64_t* first, std::size_t n,
                                  const std::int64_t& right);
value_slot& divide_int64_col_int64(value_slot& out, const std::int64_t* first, std::size_t n,
                                   const std::int64_t& right);

}  // namespace mvl::query::kernels
