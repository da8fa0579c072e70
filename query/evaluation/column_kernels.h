// The kernels of single column operands: the truth of every row, negation and the cast of time
// points to counts from the epoch. Each takes (output slot, first element, row count), serves
// the owning column and the span of its element type alike, and returns the slot.
//
// - truth_*: kind 4, a row true unless it is zero (the empty text) or its type's null marker
//   (INT64_MIN, any NaN, both time fields INT64_MIN).
// - negation_int64_col: 0 - x wrapping (INT64_MIN stays); negation_double_col: the sign bit
//   flipped; negation_ts_col: mvl::timespec::negate, the null time point staying null.
// - cast_ts_col: each row through timespec_to_epoch with `type`; a type outside 1 to 4 throws
//   MVL_E_INCOMPATIBLE_TYPE at the first row (0 rows give an empty column, the type unread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "query/evaluation/condition_value.h"
#include "query/tree/value_kinds.h"

namespace mvl::query::kernels {

value_slot& truth_int64_col(value_slot& out, const std::int64_t* first, std::size_t n);
value_slot& truth_double_col(value_slot& out, const double* first, std::size_t n);
value_slot& truth_ts_col(value_slot& out, const mvl::timespec* first, std::size_t n);
value_slot& truth_str_col(value_slot& out, const std::string* first, std::size_t n);

value_slot& negation_int64_col(value_slot& out, const std::int64_t* first, std::size_t n);
value_slot& negation_double_col(value_slot& out, const double* first, std::size_t n);
value_slot& negation_ts_col(value_slot& out, const mvl::timespec* first, std::size_t n);

value_slot& cast_ts_col(value_slot& out, cast_type type, const mvl::timespec* first, std::size_t n);

}  // namespace mvl::query::kernels

namespace mvl::query {

// The scalar rules the kernels apply per row.
inline bool int64_is_true(std::int64_t x) noexcept {
    return x != 0 && x != std::numeric_limits<std::int64_t>::min();
}
inline bool double_is_true(double x) noexcept {
    return x == x && x != 0.0;
}
inline bool timespec_is_true(const mvl::timespec& t) noexcept {
    return !((t.seconds == 0 && t.nanoseconds == 0) || t.is_null());
}
std::int64_t negate_int64(std::int64_t x) noexcept;
double negate_double(double x) noexcept;
mvl::timespec negate_timespec(const mvl::timespec& t) noexcept;
// timespec_to_epoch, refusing a type outside 1 to 4 with MVL_E_INCOMPATIBLE_TYPE.
std::int64_t epoch_count(cast_type type, const mvl::timespec& t);

}  // namespace mvl::query
