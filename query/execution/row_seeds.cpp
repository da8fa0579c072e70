/*
 * Every public function ends in the template seed(), except that seed_row() answers code none
 * itself. The type of the value picks the state's alternative at compile time, while the rule
 * picks it at run time. seed() decides in a fixed order: whether the rule applies to the storage,
 * whether it aggregates at all, whether the row is null, then the rules shared by several
 * storages, and last the numeric ones. Nothing is kept between calls, so combining the seeds is
 * left to the caller.
 */
#include "query/execution/row_seeds.h"

#include <cmath>
#include <type_traits>

namespace mvl::query {

namespace {

bool is_null_row(std::int64_t v) noexcept {
    return v == int64_null;
}
bool is_null_row(double v) noexcept {
    return std::isnan(v);
}
bool is_null_row(const mvl::timespec& v) noexcept {
    return v.is_null();
}
// The pointer is tested before it is read, so an unset buffer counts as null just like one of size
// 0.
bool is_null_row(const mvl::shared_buffer& v) noexcept {
    return !v || v->size() == 0;
}

// Multiplies as unsigned because signed overflow is undefined in C++. A square past 64 bits keeps
// its low bits: 2^32 squared gives 0.
std::int64_t wrapping_square(std::int64_t v) noexcept {
    const auto u = static_cast<std::uint64_t>(v);
    return static_cast<std::int64_t>(u * u);
}
// Negates as unsigned, since -INT64_MIN does not fit an int64 and would come back as INT64_MIN.
// seed() drops that value as null before it gets here.
std::int64_t wrapping_abs(std::int64_t v) noexcept {
    return v < 0 ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v)) : v;
}

// n is the count stored in the point: 1 for an aggregated row, 0 for a plain one.
template <class V>
auto point_of(const mvl::timespec& t, const V& v, std::uint64_t n) {
    if constexpr (std::is_same_v<V, std::int64_t>)
        return int64_point{t, v, n};
    else if constexpr (std::is_same_v<V, double>)
        return double_point{t, v, n};
    else if constexpr (std::is_same_v<V, mvl::timespec>)
        return timestamp_point{t, v, n};
    else
        return blob_point{t, v, n};
}

template <class V>
aggregation_state distinct_of(const V& v) {
    if constexpr (std::is_same_v<V, std::int64_t>) {
        int64_distinct d;
        d.values.emplace(v, 1);
        return d;
    } else if constexpr (std::is_same_v<V, double>) {
        double_distinct d;
        d.values.emplace(v, 1);
        return d;
    } else if constexpr (std::is_same_v<V, mvl::timespec>) {
        timestamp_distinct d;
        d.values.emplace(v, 1);
        return d;
    } else {
        blob_distinct d;
        d.values.emplace(v, 1);
        return d;
    }
}

// A single row stands at both ends of its run, so its value is given twice. The last field starts
// at 0 because there is no second row to compare with yet.
template <class V>
aggregation_state adjacency_of(const mvl::timespec& t, const V& v) {
    if constexpr (std::is_same_v<V, std::int64_t>)
        return int64_adjacency{1, v, v, t, 0};
    else if constexpr (std::is_same_v<V, double>)
        return double_adjacency{1, v, v, t, 0};
    else if constexpr (std::is_same_v<V, mvl::timespec>)
        return timestamp_adjacency{1, v, v, t, 0};
    else
        return blob_adjacency{1, v, v, t, 0};
}

// The sum-like seeds: int64 rows keep the integer beside its double, doubles the double alone.
template <class V>
aggregation_state sum_of(V v) {
    // The double can round above 2^53, while the integer beside it stays exact.
    if constexpr (std::is_same_v<V, std::int64_t>)
        return int64_sum{1, static_cast<double>(v), v};
    else
        return double_sum{1, v};
}

template <class V>
aggregation_state seed(merge_rule rule, const mvl::timespec& t, const V& v) {
    constexpr bool numeric = std::is_same_v<V, std::int64_t> || std::is_same_v<V, double>;
    constexpr bool bytes = std::is_same_v<V, mvl::shared_buffer>;
    // Rules not named here need arithmetic and so fall to the default, which admits int64 and
    // double only. A new rule for times or byte strings must be listed above it.
    const auto applies = [&]() noexcept {
        switch (rule) {
            case merge_rule::unsupported:
                return false;
            case merge_rule::first:
            case merge_rule::last:
            case merge_rule::count:
            case merge_rule::distinct_count:
            case merge_rule::adjacent_count:
            case merge_rule::no_aggregation:
                return true;
            case merge_rule::abs_min:
            case merge_rule::abs_max:
            case merge_rule::max:
            case merge_rule::min:
                return !bytes;
            default:
                return numeric;
        }
    };
    // Comes before the null test, so an empty byte string under sum gives the unaggregable state
    // and not the empty one.
    if (!applies()) return unaggregable_value{};
    if (rule == merge_rule::no_aggregation) return no_partial_result{};
    if (is_null_row(v)) {
        if (rule == merge_rule::count) return count_state{0};
        return no_partial_result{};
    }
    switch (rule) {
        case merge_rule::abs_min:
        case merge_rule::abs_max:
        case merge_rule::first:
        case merge_rule::last:
        case merge_rule::max:
        case merge_rule::min:
            // The point keeps the value as it is, sign included: abs_max over -3 seeds -3, not 3.
            return point_of(t, v, 1);
        case merge_rule::count:
            return count_state{1};
        case merge_rule::distinct_count:
            return distinct_of(v);
        case merge_rule::adjacent_count:
            return adjacency_of(t, v);
        default:
            break;
    }
    // Must be if constexpr: the cast to double and the arithmetic below would not compile for
    // times and byte strings.
    if constexpr (numeric) {
        const double x = static_cast<double>(v);
        switch (rule) {
            case merge_rule::geometric_mean: {
                int exponent = 0;
                // Splits x into a mantissa of magnitude 0.5 up to 1 and a power of two: 12 becomes
                // 0.75 and 4, as 0.75 * 2^4 = 12. Zero gives 0 and 0.
                const double mantissa = std::frexp(x, &exponent);
                return geometric_state{1, mantissa, exponent};
            }
            case merge_rule::harmonic_mean:
                // A zero row is not null: it seeds an infinite inverse with count 1.
                return double_sum{1, 1.0 / x};
            case merge_rule::kurtosis:
                // Plain sums of powers, not centred on a mean: 2 seeds {2, 4, 8, 16}. They are
                // computed in double for int64 rows too, so they do not wrap.
                return fourth_moments{1, {x, x * x, x * x * x, x * x * x * x}};
            case merge_rule::skewness:
                return third_moments{1, {x, x * x, x * x * x}};
            case merge_rule::variance:
                return second_moments{1, {x, x * x}};
            case merge_rule::product:
            case merge_rule::sum:
                // One row is its own sum and its own product, so both rules start from the same
                // state.
                return sum_of(v);
            case merge_rule::sum_of_squares:
                if constexpr (std::is_same_v<V, std::int64_t>)
                    return sum_of(wrapping_square(v));
                else
                    return sum_of(v * v);
            case merge_rule::sum_of_abs:
                if constexpr (std::is_same_v<V, std::int64_t>)
                    return sum_of(wrapping_abs(v));
                else
                    return sum_of(std::fabs(v));
            case merge_rule::spread:
                if constexpr (std::is_same_v<V, std::int64_t>)
                    return int64_spread{1, {t, v, 1}, {t, v, 1}};
                else
                    return double_spread{1, {t, v, 1}, {t, v, 1}};
            case merge_rule::sum_of_abs_changes:
                if constexpr (std::is_same_v<V, std::int64_t>)
                    return int64_changes{1, v, v, t, 0};
                else
                    return double_changes{1, v, v, t, 0.0};
            default:
                break;
        }
    }
    return unaggregable_value{};
}

}  // namespace

aggregation_state seed_aggregate(merge_rule rule, const mvl::timespec& time, std::int64_t value) {
    return seed(rule, time, value);
}
aggregation_state seed_aggregate(merge_rule rule, const mvl::timespec& time, double value) {
    return seed(rule, time, value);
}
aggregation_state seed_aggregate(merge_rule rule, const mvl::timespec& time, const mvl::timespec& value) {
    return seed(rule, time, value);
}
aggregation_state seed_aggregate(merge_rule rule, const mvl::timespec& time,
                                 const mvl::shared_buffer& value) {
    return seed(rule, time, value);
}

aggregation_state seed_row(aggregation_type code, const timestamped_column& column, std::size_t row) {
    return std::visit(
        [&](const auto& r) -> aggregation_state {
            const auto& t = r.times.at(row);
            const auto& v = r.values.at(row);
            // Answered before any null test, so a null row comes back as a point holding the null
            // value.
            if (code == aggregation_type::none) return point_of(t, v, 0);
            const auto rule = accumulator_kind_of(code);
            // A code without a merge rule becomes unsupported, which seed() turns into the
            // unaggregable state.
            return seed(rule.value_or(merge_rule::unsupported), t, v);
        },
        column.storage());
}

}  // namespace mvl::query
