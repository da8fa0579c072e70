// The typed loops of fold_column() (aggregate_column.h): one accumulator per kind, fed the
// non-null values of one storage.
#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "client/wire/aggregation_kinds.h"
#include "query/evaluation/aggregate_column.h"

namespace mvl::query {

namespace column_fold_detail {

using state = aggregation_state;

constexpr bool null_row(double v) noexcept {
    return v != v;
}
constexpr bool null_row(std::int64_t v) noexcept {
    return v == int64_null;
}
constexpr bool null_row(const mvl::timespec& v) noexcept {
    return v.is_null();
}

constexpr std::int64_t add_wrapped(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
constexpr std::int64_t multiply_wrapped(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
// INT64_MIN is the null marker, so the magnitude of a folded value never wraps.
constexpr std::int64_t magnitude(std::int64_t v) noexcept {
    return v < 0 ? -v : v;
}
inline double magnitude(double v) noexcept {
    return std::fabs(v);
}
// The size of the whole time, as the merge across nodes measures it: -0.5 s ({-1 s, 5e8 ns}) is
// half a second, so that a fold and a merge of the same rows select the same one. 128 bits hold
// any pair's total nanoseconds.
inline unsigned __int128 magnitude(const mvl::timespec& v) noexcept {
    const __int128 total = static_cast<__int128>(v.seconds) * 1'000'000'000 + v.nanoseconds;
    return static_cast<unsigned __int128>(total < 0 ? -total : total);
}

template <class V>
using point_of =
    std::conditional_t<std::is_same_v<V, double>, double_point,
                       std::conditional_t<std::is_same_v<V, std::int64_t>, int64_point, timestamp_point>>;

// first, last, min, max, abs_min, abs_max: the selected row and, for the selections, how many
// values were compared. Ties keep the row met first, except for last (the later row).
template <merge_rule Rule, class V>
struct selection_fold {
    point_of<V> best{};

    void add(const mvl::timespec& t, const V& v) noexcept {
        if (best.count == 0) {
            best = {t, v, 1};
            return;
        }
        bool take = false;
        if constexpr (Rule == merge_rule::first)
            take = t < best.timestamp;
        else if constexpr (Rule == merge_rule::last)
            take = !(t < best.timestamp);
        else if constexpr (Rule == merge_rule::max)
            take = best.value < v;
        else if constexpr (Rule == merge_rule::min)
            take = v < best.value;
        else if constexpr (Rule == merge_rule::abs_max)
            take = magnitude(best.value) < magnitude(v);
        else
            take = magnitude(v) < magnitude(best.value);
        if (take) {
            best.timestamp = t;
            best.value = v;
        }
        if constexpr (Rule != merge_rule::first && Rule != merge_rule::last) ++best.count;
    }
    state finish() const { return best.count == 0 ? state{} : state(best); }
};

struct count_fold {
    std::uint64_t n = 0;
    template <class V>
    void add(const mvl::timespec&, const V&) noexcept {
        ++n;
    }
    state finish() const { return n == 0 ? state{} : state(count_state{n}); }
};

template <class V>
using adjacency_of = std::conditional_t<
    std::is_same_v<V, double>, double_adjacency,
    std::conditional_t<std::is_same_v<V, std::int64_t>, int64_adjacency, timestamp_adjacency>>;

// Each row goes before the whole segment seen so far when it is earlier than the segment's
// earliest time, else after it; a change is counted where it meets the segment.
template <class V>
struct adjacent_fold {
    adjacency_of<V> s{};

    void add(const mvl::timespec& t, const V& v) noexcept {
        if (s.count == 0) {
            s = {1, v, v, t, 0};
            return;
        }
        ++s.count;
        if (t < s.timestamp) {
            if (!(v == s.first_value)) ++s.result;
            s.first_value = v;
            s.timestamp = t;
        } else {
            if (!(s.last_value == v)) ++s.result;
            s.last_value = v;
        }
    }
    state finish() const { return s.count == 0 ? state{} : state(s); }
};

template <class V>
using distinct_of = std::conditional_t<
    std::is_same_v<V, double>, double_distinct,
    std::conditional_t<std::is_same_v<V, std::int64_t>, int64_distinct, timestamp_distinct>>;

// One map for the whole column: each value is inserted where it lands, never copied.
template <class V>
struct distinct_fold {
    distinct_of<V> d;
    void add(const mvl::timespec&, const V& v) {
        auto [it, fresh] = d.values.try_emplace(v, 1);
        if (!fresh) ++it.value();
    }
    state finish() { return d.values.empty() ? state{} : state(std::move(d)); }
};

// sum, sum_of_squares, sum_of_abs, product, harmonic_mean over doubles. The identity starts the
// total (-0.0 for the sums, so that a lone -0.0 stays itself).
template <merge_rule Rule>
struct double_total_fold {
    double_sum s{0, Rule == merge_rule::product ? 1.0 : -0.0};
    void add(const mvl::timespec&, double x) noexcept {
        ++s.count;
        if constexpr (Rule == merge_rule::sum)
            s.accumulator += x;
        else if constexpr (Rule == merge_rule::sum_of_squares)
            s.accumulator += x * x;
        else if constexpr (Rule == merge_rule::sum_of_abs)
            s.accumulator += std::fabs(x);
        else if constexpr (Rule == merge_rule::product)
            s.accumulator *= x;
        else
            s.accumulator += 1.0 / x;
    }
    state finish() const { return s.count == 0 ? state{} : state(s); }
};

// The same over int64: the exact total wraps, its double shadow sums the terms' conversions.
template <merge_rule Rule>
struct int64_total_fold {
    int64_sum s{0, Rule == merge_rule::product ? 1.0 : -0.0, Rule == merge_rule::product ? 1 : 0};
    void add(const mvl::timespec&, std::int64_t v) noexcept {
        ++s.count;
        if constexpr (Rule == merge_rule::product) {
            s.double_accumulator *= static_cast<double>(v);
            s.int_accumulator = multiply_wrapped(s.int_accumulator, v);
        } else {
            std::int64_t term = v;
            if constexpr (Rule == merge_rule::sum_of_squares) term = multiply_wrapped(v, v);
            if constexpr (Rule == merge_rule::sum_of_abs) term = magnitude(v);
            s.double_accumulator += static_cast<double>(term);
            s.int_accumulator = add_wrapped(s.int_accumulator, term);
        }
    }
    state finish() const { return s.count == 0 ? state{} : state(s); }
};

struct harmonic_int64_fold {
    double_total_fold<merge_rule::harmonic_mean> f;
    void add(const mvl::timespec& t, std::int64_t v) noexcept { f.add(t, static_cast<double>(v)); }
    state finish() const { return f.finish(); }
};

// Absolute steps between consecutive rows in storage order.
template <class V>
struct abs_changes_fold {
    changes<V> s{};
    void add(const mvl::timespec& t, V v) noexcept {
        if (s.count == 0) {
            s = {1, v, v, t, V{}};
            return;
        }
        ++s.count;
        if constexpr (std::is_same_v<V, double>) {
            s.result += v > s.last_value ? v - s.last_value : s.last_value - v;
        } else {
            const auto a = static_cast<std::uint64_t>(s.last_value);
            const auto b = static_cast<std::uint64_t>(v);
            s.result = add_wrapped(s.result, static_cast<std::int64_t>(s.last_value > v ? a - b : b - a));
        }
        s.last_value = v;
    }
    state finish() const { return s.count == 0 ? state{} : state(s); }
};

template <class V>
struct spread_fold {
    spread_state<point_of<V>> s{};
    void add(const mvl::timespec& t, V v) noexcept {
        if (s.count == 0) {
            s = {1, {t, v, 1}, {t, v, 1}};
            return;
        }
        ++s.count;
        if (v < s.minimum.value) s.minimum = {t, v, 1};
        if (s.maximum.value < v) s.maximum = {t, v, 1};
    }
    state finish() const { return s.count == 0 ? state{} : state(s); }
};

struct geometric_fold {
    geometric_state s{0, 1.0, 0};
    template <class V>
    void add(const mvl::timespec&, V v) noexcept {
        int e = 0;
        const double m = std::frexp(static_cast<double>(v), &e);
        ++s.count;
        s.product *= m;
        s.exponent = add_wrapped(s.exponent, e);
    }
    state finish() const { return s.count == 0 ? state{} : state(s); }
};

// Power sums kept as plain doubles, not an indexed array, so that they stay in registers; the
// powers are formed as the one-row state forms them: x*x, then (x*x)*x, then ((x*x)*x)*x.
template <std::size_t N>
struct moments_fold {
    std::uint64_t n = 0;
    double s1 = -0.0, s2 = -0.0, s3 = -0.0, s4 = -0.0;

    template <class V>
    void add(const mvl::timespec&, V v) noexcept {
        const double x = static_cast<double>(v);
        const double x2 = x * x;
        ++n;
        s1 += x;
        s2 += x2;
        if constexpr (N >= 3) {
            const double x3 = x2 * x;
            s3 += x3;
            if constexpr (N >= 4) s4 += x3 * x;
        }
    }
    state finish() const {
        if (n == 0) return {};
        power_sums<N> out{n, {}};
        const double sums[] = {s1, s2, s3, s4};
        for (std::size_t i = 0; i < N; ++i) out.sums[i] = sums[i];
        return out;
    }
};

// Any non-null value makes the state unaggregable; nulls alone leave it empty.
struct unaggregable_fold {
    bool seen = false;
    template <class V>
    void add(const mvl::timespec&, const V&) noexcept {
        seen = true;
    }
    state finish() const { return seen ? state(unaggregable_value{}) : state{}; }
};

// The one loop every kind shares: the accumulator's add() inlines into it.
template <class Fold, class V>
state run(const column_rows<V>& rows) {
    const std::size_t n = rows.values.size();
    const V* values = rows.values.data();
    const mvl::timespec* times = rows.times.data();
    if constexpr (std::is_same_v<Fold, unaggregable_fold>) {
        for (std::size_t i = 0; i < n; ++i)
            if (!null_row(values[i])) return unaggregable_value{};
        return {};
    } else {
        Fold fold;
        for (std::size_t i = 0; i < n; ++i) {
            if (null_row(values[i])) continue;
            fold.add(times[i], values[i]);
        }
        return fold.finish();
    }
}

template <class V>
state fold_rows(merge_rule rule, const column_rows<V>& rows) {
    constexpr bool number = !std::is_same_v<V, mvl::timespec>;
    switch (rule) {
        case merge_rule::first:
            return run<selection_fold<merge_rule::first, V>>(rows);
        case merge_rule::last:
            return run<selection_fold<merge_rule::last, V>>(rows);
        case merge_rule::min:
            return run<selection_fold<merge_rule::min, V>>(rows);
        case merge_rule::max:
            return run<selection_fold<merge_rule::max, V>>(rows);
        case merge_rule::abs_min:
            return run<selection_fold<merge_rule::abs_min, V>>(rows);
        case merge_rule::abs_max:
            return run<selection_fold<merge_rule::abs_max, V>>(rows);
        case merge_rule::count:
            return run<count_fold>(rows);
        case merge_rule::adjacent_count:
            return run<adjacent_fold<V>>(rows);
        case merge_rule::distinct_count:
            return run<distinct_fold<V>>(rows);
        case merge_rule::no_aggregation:
            return {};
        case merge_rule::unsupported:
            return run<unaggregable_fold>(rows);
        default:
            break;
    }
    if constexpr (!number) {
        return run<unaggregable_fold>(rows);
    } else {
        constexpr bool real = std::is_same_v<V, double>;
        switch (rule) {
            case merge_rule::sum:
                if constexpr (real)
                    return run<double_total_fold<merge_rule::sum>>(rows);
                else
                    return run<int64_total_fold<merge_rule::sum>>(rows);
            case merge_rule::sum_of_squares:
                if constexpr (real)
                    return run<double_total_fold<merge_rule::sum_of_squares>>(rows);
                else
                    return run<int64_total_fold<merge_rule::sum_of_squares>>(rows);
            case merge_rule::sum_of_abs:
                if constexpr (real)
                    return run<double_total_fold<merge_rule::sum_of_abs>>(rows);
                else
                    return run<int64_total_fold<merge_rule::sum_of_abs>>(rows);
            case merge_rule::product:
                if constexpr (real)
                    return run<double_total_fold<merge_rule::product>>(rows);
                else
                    return run<int64_total_fold<merge_rule::product>>(rows);
            case merge_rule::harmonic_mean:
                if constexpr (real)
                    return run<double_total_fold<merge_rule::harmonic_mean>>(rows);
                else
                    return run<harmonic_int64_fold>(rows);
            case merge_rule::geometric_mean:
                return run<geometric_fold>(rows);
            case merge_rule::variance:
                return run<moments_fold<2>>(rows);
            case merge_rule::skewness:
                return run<moments_fold<3>>(rows);
            case merge_rule::kurtosis:
                return run<moments_fold<4>>(rows);
            case merge_rule::spread:
                return run<spread_fold<V>>(rows);
            case merge_rule::sum_of_abs_changes:
                return run<abs_changes_fold<V>>(rows);
            default:
                return unaggregable_value{};
        }
    }
}

}  // namespace column_fold_detail

aggregation_state fold_column(const timestamped_column& column, aggregation_type code) {
    using namespace column_fold_detail;
    const merge_rule rule = accumulator_kind_of(code).value_or(merge_rule::unsupported);
    // The column's type says how its cells read; the storage must agree (std::get throws if not).
    switch (column.type()) {
        case MVL_QUERY_CELL_DOUBLE:
            return fold_rows(rule, column.rows<double_rows>());
        case MVL_QUERY_CELL_INT64:
            return fold_rows(rule, column.rows<int64_rows>());
        case MVL_QUERY_CELL_TIMESTAMP:
            return fold_rows(rule, column.rows<timestamp_rows>());
        case MVL_QUERY_CELL_COUNT:
            return run<unaggregable_fold>(column.rows<int64_rows>());
        default:  // the null literal, blobs, strings: nothing any kind folds
            return {};
    }
}

}  // namespace mvl::query
