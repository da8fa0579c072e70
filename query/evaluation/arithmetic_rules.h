// The element rules of condition arithmetic, one pair of values at a time; the kernels apply
// them per row and the switches to two single values.
//
// - Integers (a bool counting as 0 or 1) wrap modulo 2^64; a zero divisor gives the int64 null
//   (INT64_MIN); INT64_MIN / -1 is INT64_MIN and INT64_MIN % -1 is 0, both answered before
//   dividing since the hardware traps on them.
// - Doubles (an int64 converted to the nearest double, a bool to 0.0 or 1.0): IEEE-754. Two
//   doubles divided or taken modulo a zero give the quiet NaN; a division with an integer side
//   is not tested. The double modulus is the IEEE remainder (std::remainder), not fmod.
// - Time points: plus adds the seconds (wrapping), then the nanoseconds with carry; minus is
//   timespec::minus_duration; times scales by an integer factor (a double truncated, NaN and
//   magnitudes from 2^63 giving INT64_MIN). A right time point whose nanoseconds the steps
//   cannot take (INT64_MIN, as in the null time point) gives the null time point.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "query/tree/condition.h"
#include "runtime/time/nominal_lengths.h"
#include "runtime/time/time_point.h"

namespace mvl::query::arithmetic {

inline constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t nanos_per_second = mvl::timespec::nanoseconds_per_second;

template <class T>
inline constexpr bool is_number =
    std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>;

template <class Op>
inline constexpr bool is_additive = std::is_same_v<Op, plus> || std::is_same_v<Op, minus>;

template <class Op>
inline constexpr bool is_division = std::is_same_v<Op, divide> || std::is_same_v<Op, modulus>;

// Whether the operator computes elements of types A (left) and B (right); all other pairs give
// the null truth.
template <class Op, class A, class B>
constexpr bool computes() noexcept {
    using ts = mvl::timespec;
    if constexpr (std::is_same_v<A, ts> && std::is_same_v<B, ts>)
        return is_additive<Op>;
    else if constexpr (std::is_same_v<A, ts>)
        return std::is_same_v<Op, times> && is_number<B>;
    else if constexpr (std::is_same_v<B, ts>)
        return false;
    else if constexpr (std::is_same_v<A, bool> && std::is_same_v<B, bool>)
        return !is_division<Op>;
    else if constexpr (std::is_same_v<Op, modulus> &&
                       (std::is_same_v<A, double> || std::is_same_v<B, double>))
        return std::is_same_v<A, double> && std::is_same_v<B, double>;
    else
        return is_number<A> && is_number<B>;
}

inline std::int64_t wrap_sub(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline std::int64_t int_divide(std::int64_t a, std::int64_t b) noexcept {
    if (b == 0) return int64_null;
    if (b == -1) return wrap_sub(0, a);  // INT64_MIN stays INT64_MIN
    return a / b;
}
inline std::int64_t int_modulus(std::int64_t a, std::int64_t b) noexcept {
    if (b == 0) return int64_null;
    if (b == -1) return 0;
    return a % b;
}

inline double double_divide(double a, double b) noexcept {
    return b == 0.0 ? std::numeric_limits<double>::quiet_NaN() : a / b;
}
inline double double_modulus(double a, double b) noexcept {
    return b == 0.0 ? std::numeric_limits<double>::quiet_NaN() : std::remainder(a, b);
}

// The factor of a time point product.
inline std::int64_t time_factor(bool b) noexcept {
    return b ? 1 : 0;
}
inline std::int64_t time_factor(std::int64_t k) noexcept {
    return k;
}
inline std::int64_t time_factor(double d) noexcept {
    // 2^63 is exact as a double; NaN fails both tests.
    constexpr double limit = 9223372036854775808.0;
    if (!(d > -limit && d < limit)) return int64_null;
    return static_cast<std::int64_t>(d);
}

inline mvl::timespec time_plus(mvl::timespec t, const mvl::timespec& u) noexcept {
    if (u.nanoseconds == int64_null) return mvl::timespec::null();
    t.seconds = mvl::time::wrap_add(t.seconds, u.seconds);
    t.add_nanoseconds(u.nanoseconds);
    return t;
}
inline mvl::timespec time_minus(const mvl::timespec& t, const mvl::timespec& u) noexcept {
    if (u.nanoseconds == int64_null || mvl::time::wrap_mul(u.seconds, nanos_per_second) == int64_null)
        return mvl::timespec::null();
    return mvl::timespec::minus_duration(t, u);
}
inline mvl::timespec time_times(mvl::timespec t, std::int64_t factor) noexcept {
    t.multiply(static_cast<std::uint64_t>(factor));
    return t;
}

template <class T>
std::int64_t as_int64(T v) noexcept {
    return static_cast<std::int64_t>(v);
}
template <class T>
double as_double(T v) noexcept {
    if constexpr (std::is_same_v<T, bool>)
        return v ? 1.0 : 0.0;
    else
        return static_cast<double>(v);
}

// The element of a computed pair (computes<Op, A, B>() holds).
template <class Op, class A, class B>
auto element(const A& a, const B& b) noexcept {
    using ts = mvl::timespec;
    if constexpr (std::is_same_v<A, ts> && std::is_same_v<B, ts>) {
        if constexpr (std::is_same_v<Op, plus>)
            return time_plus(a, b);
        else
            return time_minus(a, b);
    } else if constexpr (std::is_same_v<A, ts>) {
        return time_times(a, time_factor(b));
    } else if constexpr (std::is_same_v<A, bool> && std::is_same_v<B, bool>) {
        if constexpr (std::is_same_v<Op, plus>)
            return a || b;
        else if constexpr (std::is_same_v<Op, minus>)
            return a || !b;
        else
            return a && b;
    } else if constexpr (std::is_same_v<A, double> || std::is_same_v<B, double>) {
        const double x = as_double(a), y = as_double(b);
        if constexpr (std::is_same_v<Op, plus>)
            return x + y;
        else if constexpr (std::is_same_v<Op, minus>)
            return x - y;
        else if constexpr (std::is_same_v<Op, times>)
            return x * y;
        else if constexpr (std::is_same_v<Op, modulus>)
            return double_modulus(x, y);
        else if constexpr (std::is_same_v<A, double> && std::is_same_v<B, double>)
            return double_divide(x, y);
        else
            return x / y;
    } else {
        const std::int64_t x = as_int64(a), y = as_int64(b);
        if constexpr (std::is_same_v<Op, plus>)
            return mvl::time::wrap_add(x, y);
        else if constexpr (std::is_same_v<Op, minus>)
            return wrap_sub(x, y);
        else if constexpr (std::is_same_v<Op, times>)
            return mvl::time::wrap_mul(x, y);
        else if constexpr (std::is_same_v<Op, divide>)
            return int_divide(x, y);
        else
            return int_modulus(x, y);
    }
}

}  // namespace mvl::query::arithmetic
