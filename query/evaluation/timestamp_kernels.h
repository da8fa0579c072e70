// Time-point arithmetic of value expressions: minus and plus between two time-point columns,
// the time-point instances of the shape templates (series_arithmetic.h).
//
// - minus takes the right point's nanoseconds, then its seconds x 10^9, away from the left one,
//   saturating at {0, 0}; plus adds the seconds (wrapping) and then the nanoseconds with carry.
//   Both are the rules of condition arithmetic (arithmetic_rules.h).
// - A null point on either side gives the null point, so no INT64_MIN count ever reaches the
//   time arithmetic; the zero of the alignment is {0, 0}.
#pragma once

#include "query/evaluation/arithmetic_rules.h"
#include "query/evaluation/series_arithmetic.h"

namespace mvl::query::series {

template <class Op>
struct timestamp_rule {
    static_assert(arithmetic::is_additive<Op>);
    using left = mvl::timespec;
    using right = mvl::timespec;
    using out = mvl::timespec;
    static constexpr bool null_operand_is_unknown = false;
    static bool left_null(const mvl::timespec& a) noexcept { return a.is_null(); }
    static bool right_null(const mvl::timespec& b) noexcept { return b.is_null(); }
    static constexpr mvl::timespec left_zero() noexcept { return {0, 0}; }
    static constexpr mvl::timespec right_zero() noexcept { return {0, 0}; }

    static mvl::timespec apply(const mvl::timespec& a, const mvl::timespec& b) noexcept {
        if (a.is_null() || b.is_null()) return mvl::timespec::null();
        return arithmetic::element<Op>(a, b);
    }
};

}  // namespace mvl::query::series
