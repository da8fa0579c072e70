/*
 * Builds three constant tables of aggregate functions, for doubles, 64-bit integers and
 * timestamps, each working on a range from first up to but not including last. The functions step
 * through the range with skip_nulls, so null values take no part in a result. Searches return a
 * position in the range, or last when there is no value to find; sums and products return a value
 * and start from 0 or 1. The overloads of is_null, less and absolute_less are what let one
 * template serve the three types.
 */
#include "persistence/range_ops.h"

#include <cmath>
#include <limits>

namespace mvl::kernel {
namespace {

constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();

// Only NaN differs from itself, so NaN is the null of doubles. Compiler options that assume there
// are no NaNs would break this test.
bool is_null(double v) noexcept {
    return v != v;
}
bool is_null(std::int64_t v) noexcept {
    return v == int64_null;
}
bool is_null(const mvl::timespec& v) noexcept {
    return v.is_null();
}

// Magnitudes compare as unsigned numbers, so |INT64_MIN| is the largest, not the smallest.
std::uint64_t magnitude(std::int64_t v) noexcept {
    // Subtracting as unsigned avoids the signed overflow of negating INT64_MIN: -5 gives 5, and
    // INT64_MIN gives 2^63.
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

bool less(double a, double b) noexcept {
    return a < b;
}
bool less(std::int64_t a, std::int64_t b) noexcept {
    return a < b;
}
bool less(const mvl::timespec& a, const mvl::timespec& b) noexcept {
    return a < b;
}

bool absolute_less(double a, double b) noexcept {
    return std::fabs(a) < std::fabs(b);
}
bool absolute_less(std::int64_t a, std::int64_t b) noexcept {
    return magnitude(a) < magnitude(b);
}
bool absolute_less(const mvl::timespec& a, const mvl::timespec& b) noexcept {
    const auto as = magnitude(a.seconds), bs = magnitude(b.seconds);
    return as != bs ? as < bs : magnitude(a.nanoseconds) < magnitude(b.nanoseconds);
}

// Returns the first non-null position from p on, or last. p may equal last but must not lie beyond
// it, which is why callers step by one only from a position that is not last.
template <class T>
const T* skip_nulls(const T* p, const T* last) noexcept {
    while (p != last && is_null(*p)) ++p;
    return p;
}

template <class T>
bool has_null(const T* first, const T* last) noexcept {
    for (; first != last; ++first)
        if (is_null(*first)) return true;
    return false;
}

// The first position whose value no later value beats under `better` (strictly).
template <class T, bool (*better)(const T&, const T&)>
const T* best(const T* first, const T* last) noexcept {
    const T* result = skip_nulls(first, last);
    if (result == last) return last;
    // Only a strictly better value replaces the result, so the first of equal values wins: in 5,
    // null, 7, 7 the search for the largest stops at index 2.
    for (const T* p = skip_nulls(result + 1, last); p != last; p = skip_nulls(p + 1, last))
        if (better(*p, *result)) result = p;
    return result;
}

template <class T>
bool smaller(const T& a, const T& b) noexcept {
    return less(a, b);
}
// Swaps the arguments of less instead of using a second comparison, so both directions share one
// ordering.
template <class T>
bool larger(const T& a, const T& b) noexcept {
    return less(b, a);
}
template <class T>
bool absolutely_smaller(const T& a, const T& b) noexcept {
    return absolute_less(a, b);
}
template <class T>
bool absolutely_larger(const T& a, const T& b) noexcept {
    return absolute_less(b, a);
}

// The pairwise minimum-and-maximum search over the non-null values: the first smallest and the
// last largest.
template <class T>
std::pair<const T*, const T*> minimum_and_maximum(const T* first, const T* last) noexcept {
    const T* p = skip_nulls(first, last);
    if (p == last) return {last, last};
    const T* low = p;
    const T* high = p;
    const auto take = [&](const T* smaller_one, const T* larger_one) {
        // The strict test keeps the first of equal minima, while the negated one below moves on to
        // the last of equal maxima.
        if (less(*smaller_one, *low)) low = smaller_one;
        if (!less(*larger_one, *high)) high = larger_one;
    };
    // Takes the values in pairs, so two values cost three comparisons instead of four. For 2, 1,
    // 3, 1, 3 both positions start at 0; the pair 1, 3 moves them to 1 and 2, and the second pair
    // 1, 3 moves only the maximum, to 4.
    for (p = skip_nulls(p + 1, last); p != last;) {
        const T* a = p;
        const T* b = skip_nulls(a + 1, last);
        // An odd value is left without a partner and stands for both the smaller and the larger
        // one.
        if (b == last) {
            take(a, a);
            break;
        }
        // With equal values the earlier one must be the candidate for the minimum and the later
        // one for the maximum, so the swap happens only when b is strictly smaller.
        if (less(*b, *a))
            take(b, a);
        else
            take(a, b);
        p = skip_nulls(b + 1, last);
    }
    return {low, high};
}

double sum(const double* first, const double* last) noexcept {
    double total = 0.0;
    for (const double* p = skip_nulls(first, last); p != last; p = skip_nulls(p + 1, last)) total += *p;
    return total;
}

std::int64_t sum(const std::int64_t* first, const std::int64_t* last) noexcept {
    // Added as unsigned so that overflow wraps modulo 2^64 instead of being undefined: INT64_MAX
    // plus 1 gives INT64_MIN. A range without values gives 0.
    std::uint64_t total = 0;
    for (const auto* p = skip_nulls(first, last); p != last; p = skip_nulls(p + 1, last))
        total += static_cast<std::uint64_t>(*p);
    return static_cast<std::int64_t>(total);
}

mvl::timespec sum(const mvl::timespec* first, const mvl::timespec* last) noexcept {
    mvl::timespec total{0, 0};
    for (const auto* p = skip_nulls(first, last); p != last; p = skip_nulls(p + 1, last)) {
        // Seconds are added as unsigned for the same wrapping; the nanoseconds go through the
        // timespec's own addition.
        total.seconds = static_cast<std::int64_t>(static_cast<std::uint64_t>(total.seconds) +
                                                  static_cast<std::uint64_t>(p->seconds));
        total.add_nanoseconds(p->nanoseconds);
    }
    return total;
}

double product(const double* first, const double* last) noexcept {
    double total = 1.0;
    for (const double* p = skip_nulls(first, last); p != last; p = skip_nulls(p + 1, last)) total *= *p;
    return total;
}

double sum_of_squares(const double* first, const double* last) noexcept {
    double total = 0.0;
    for (const double* p = skip_nulls(first, last); p != last; p = skip_nulls(p + 1, last)) total += *p * *p;
    return total;
}

// Slots are constructed in place (not assigned), which keeps the tables constant-initialised
// on every compiler.
template <class T, class Ops = range_ops<T>>
constexpr Ops make_table(typename Ops::slot product_slot = {}, typename Ops::slot squares_slot = {}) {
    using slot = typename Ops::slot;
    // Slots are filled by position, so inserting or reordering one shifts the meaning of those
    // after it. The cast on sum picks the overload that matches T.
    return Ops{{
        slot{},
        slot{std::in_place_type<typename Ops::test_fn>, &has_null<T>},
        slot{std::in_place_type<typename Ops::position_fn>, &best<T, smaller<T>>},
        slot{std::in_place_type<typename Ops::position_fn>, &best<T, larger<T>>},
        slot{std::in_place_type<typename Ops::pair_fn>, &minimum_and_maximum<T>},
        slot{std::in_place_type<typename Ops::sum_fn>, static_cast<typename Ops::sum_fn>(&sum)},
        product_slot,
        squares_slot,
        slot{std::in_place_type<typename Ops::position_fn>, &best<T, absolutely_smaller<T>>},
        slot{std::in_place_type<typename Ops::position_fn>, &best<T, absolutely_larger<T>>},
    }};
}

constexpr range_ops<double> make_double_table() {
    using ops = range_ops<double>;
    // Product and sum of squares exist for doubles only; the other two tables leave these slots,
    // at indexes 6 and 7, value-initialised.
    return make_table<double>(ops::slot{std::in_place_type<ops::sum_fn>, &product},
                              ops::slot{std::in_place_type<ops::sum_fn>, &sum_of_squares});
}

}  // namespace

// Constant-initialised: ready before any dynamic initialiser could use them.
constinit const range_ops<double> double_range_ops = make_double_table();
constinit const range_ops<std::int64_t> int64_range_ops = make_table<std::int64_t>();
constinit const range_ops<mvl::timespec> timestamp_range_ops = make_table<mvl::timespec>();

}  // namespace mvl::kernel
