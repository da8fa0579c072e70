// Null-aware summaries over a half-open range [first, last) of column values in memory.
//
// - Nulls: any NaN (double), INT64_MIN (int64), a timestamp with both fields INT64_MIN. Every
//   operation looks only at the non-null values; a position result is `last` when there is none.
// - Ties: minimum, maximum and the absolute ones keep the earliest position; minimum-and-maximum
//   gives the first smallest and the last largest value.
// - Sums start from 0 (int64 wraps; timestamps add seconds with wrap-around, then nanoseconds with
//   normalisation); product from 1.0; sum of squares from 0.0; the last two exist for doubles only.
// - One constant table of ten slots per type, filled at compile time and never changed; any
//   number of threads may call through them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <variant>

#include "runtime/time/time_point.h"

namespace mvl::kernel {

enum class range_op : std::size_t {
    empty = 0,
    has_null,
    minimum,
    maximum,
    minimum_and_maximum,
    sum,
    product,
    sum_of_squares,
    absolute_minimum,
    absolute_maximum,
};
inline constexpr std::size_t range_op_count = 10;

template <class T>
struct range_sum {
    using type = T;
};

template <class T>
struct range_ops {
    using iterator = const T*;
    using sum_type = typename range_sum<T>::type;
    using test_fn = bool (*)(iterator, iterator);
    using position_fn = iterator (*)(iterator, iterator);
    using pair_fn = std::pair<iterator, iterator> (*)(iterator, iterator);
    using sum_fn = sum_type (*)(iterator, iterator);
    using real_fn = double (*)(iterator, iterator);
    // real_fn appears only where sum_type is not double (product and sum of squares of doubles
    // share sum_fn's signature).
    using slot =
        std::conditional_t<std::is_same_v<sum_type, double>,
                           std::variant<std::monostate, test_fn, position_fn, pair_fn, sum_fn>,
                           std::variant<std::monostate, test_fn, position_fn, pair_fn, sum_fn, real_fn>>;

    std::array<slot, range_op_count> slots;

    // Runs slot `op`. Every filled slot holds the null-skipping operation, so the null test of
    // slot 1 that would choose between a plain and a null-skipping form has nothing to choose.
    // An empty slot throws std::logic_error.
    template <range_op op>
    auto call(iterator first, iterator last) const {
        const slot& s = slots[static_cast<std::size_t>(op)];
        if constexpr (op == range_op::has_null) {
            return std::get<test_fn>(checked(s))(first, last);
        } else if constexpr (op == range_op::minimum_and_maximum) {
            return std::get<pair_fn>(checked(s))(first, last);
        } else if constexpr (op == range_op::sum) {
            return std::get<sum_fn>(checked(s))(first, last);
        } else if constexpr (op == range_op::product || op == range_op::sum_of_squares) {
            if constexpr (std::is_same_v<sum_type, double>)
                return std::get<sum_fn>(checked(s))(first, last);
            else
                return std::get<real_fn>(checked(s))(first, last);
        } else {
            return std::get<position_fn>(checked(s))(first, last);
        }
    }

private:
    static const slot& checked(const slot& s) {
        if (std::holds_alternative<std::monostate>(s))
            throw std::logic_error("range operation not available for this type");
        return s;
    }
};

extern const range_ops<double> double_range_ops;
extern const range_ops<std::int64_t> int64_range_ops;
extern const range_ops<mvl::timespec> timestamp_range_ops;

}  // namespace mvl::kernel
