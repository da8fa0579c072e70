/*
 * Applies negation and epoch casts to single values and turns whole columns into truth bitmaps.
 * The truth kernels pass a per-type predicate to one shared row loop that fills the caller's slot.
 * Nulls stay null through negation and count as false in the bitmaps.
 */
#include "query/evaluation/column_kernels.h"

#include <bit>

#include "client/api.h"
#include "query/evaluation/kernel_loops.h"
#include "query/tree/epoch_cast.h"

namespace mvl::query {

std::int64_t negate_int64(std::int64_t x) noexcept {
    // Subtracting as unsigned wraps where negating INT64_MIN would overflow: 0 - 2^63 is 2^63
    // again, so null stays null.
    return static_cast<std::int64_t>(0u - static_cast<std::uint64_t>(x));
}

double negate_double(double x) noexcept {
    // Flipping the bit turns 0.0 into -0.0, which 0 - x would not.
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) ^ 0x8000000000000000u);
}

mvl::timespec negate_timespec(const mvl::timespec& t) noexcept {
    // The nanosecond subtraction has no answer for INT64_MIN nanoseconds: null stays null.
    if (t.is_null()) return t;
    return mvl::timespec::negate(t);
}

std::int64_t epoch_count(cast_type type, const mvl::timespec& t) {
    switch (type) {
        case cast_type::epoch_ns:
        case cast_type::epoch_us:
        case cast_type::epoch_ms:
        case cast_type::epoch_s:
            return timespec_to_epoch(type, t);
        default:
            throw MVL_E_INCOMPATIBLE_TYPE;
    }
}

}  // namespace mvl::query

namespace mvl::query::kernels {

value_slot& truth_int64_col(value_slot& out, const std::int64_t* first, std::size_t n) {
    return bitmap_of_rows(out, first, n, int64_is_true);
}

value_slot& truth_double_col(value_slot& out, const double* first, std::size_t n) {
    return bitmap_of_rows(out, first, n, double_is_true);
}

value_slot& truth_ts_col(value_slot& out, const mvl::timespec* first, std::size_t n) {
    return bitmap_of_rows(out, first, n, [](const mvl::timespec& t) { return timespec_is_true(t); });
}

value_slot& truth_str_col(value_slot& out, const std::string* first, std::size_t n) {
    // Only emptiness counts, so the text "0" is true.
    return bitmap_of_rows(out, first, n, [](const std::string& s) { return !s.empty(); });
}

}  // namespace mvl::query::kernels
