// The value rules every execution kernel shares: what a null is in each storage, the 64-bit
// arithmetic that wraps instead of overflowing, the way back from double to int64, and which of
// two values a maximum or minimum prefers.
//
// - Nulls: any NaN in a double column, INT64_MIN in an int64 column. "Valid" means not null.
// - int64 sums, differences and products wrap through unsigned arithmetic (never undefined
//   behaviour); a quotient that cannot be represented (INT64_MIN / -1) wraps as well.
// - to_int64_truncated(): truncation toward zero, INT64_MIN for NaN and for anything outside
//   [-2^63, 2^63).
// - improves(): a candidate replaces the best only when it is valid and the best is null or the
//   candidate is strictly better, so that among equal values the one kept first stays.
// Pure functions, any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "runtime/time/nominal_lengths.h"

namespace mvl::query {

inline constexpr std::int64_t null_int64 = std::numeric_limits<std::int64_t>::min();

inline bool is_null_value(double v) noexcept {
    return std::isnan(v);
}
inline bool is_null_value(std::int64_t v) noexcept {
    return v == null_int64;
}

template <class Value>
constexpr Value null_value_of() noexcept {
    if constexpr (std::is_same_v<Value, double>)
        return std::numeric_limits<double>::quiet_NaN();
    else
        return null_int64;
}

inline double add_values(double a, double b) noexcept {
    return a + b;
}
inline std::int64_t add_values(std::int64_t a, std::int64_t b) noexcept {
    return time::wrap_add(a, b);
}
inline double subtract_values(double a, double b) noexcept {
    return a - b;
}
inline std::int64_t subtract_values(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline double multiply_values(double a, double b) noexcept {
    return a * b;
}
inline std::int64_t multiply_values(std::int64_t a, std::int64_t b) noexcept {
    return time::wrap_mul(a, b);
}

// Truncating toward zero; the divisor is never 0 here.
inline double divide_values(double a, double b) noexcept {
    return a / b;
}
inline std::int64_t divide_values(std::int64_t a, std::int64_t b) noexcept {
    return b == -1 ? subtract_values(0, a) : a / b;
}

inline std::int64_t to_int64_truncated(double v) noexcept {
    // 2^63 is exact in double; NaN fails both comparisons.
    constexpr double limit = 9223372036854775808.0;
    if (!(v >= -limit && v < limit)) return null_int64;
    return static_cast<std::int64_t>(v);
}

// The position of the first valid value, or the count when there is none.
template <class Value>
std::size_t first_valid_position(std::span<const Value> values) noexcept {
    std::size_t i = 0;
    while (i < values.size() && is_null_value(values[i])) ++i;
    return i;
}

enum class extremum_kind { maximum, minimum };

template <extremum_kind Kind, class Value>
bool improves(Value candidate, Value best) noexcept {
    if (is_null_value(candidate)) return false;
    if (is_null_value(best)) return true;
    return Kind == extremum_kind::maximum ? candidate > best : candidate < best;
}

}  // namespace mvl::query
