/*
 * Turns the merged state of an aggregation into the count, timestamp and value of a result record.
 * finalize_aggregation checks the record and the state, looks up a finalizer by code and runs it;
 * the finalizer then picks the state alternative it understands and returns an error for others.
 * Where a division would have no meaning, as with a count of 0, the value is left as the caller
 * set it, so the record has to be initialised beforehand. The two pairwise statistics at the end
 * stand apart: they work on plain columns in a single pass and use no state or record.
 */
#include "client/wire/aggregation_finalization.h"

#include <cmath>
#include <limits>

namespace mvl::query {

namespace {

using boost::system::error_code;
namespace errc = boost::system::errc;

error_code not_supported() {
    return errc::make_error_code(errc::not_supported);
}
error_code out_of_domain() {
    return errc::make_error_code(errc::argument_out_of_domain);
}

double as_double(std::uint64_t count) noexcept {
    return static_cast<double>(count);
}

// The unsigned 64-bit parameter is what makes the assignment to the variant select alternative 1,
// also for the literal 0 passed by finalize_nothing. The count appears twice in the record, as
// count and as value.
void set_count(aggregation_result& r, std::uint64_t c) {
    r.count = c;
    r.timestamp = mvl::timespec::null();
    r.value = c;
}

// Alternative 0 in every finalizer: a count of nothing is 0, anything else has no value.
error_code finalize_nothing(aggregation_result& r) {
    // Both outcomes are a success. For codes other than count the record is not touched at all,
    // not even its timestamp.
    if (r.code == aggregation_type::count) set_count(r, 0);
    return {};
}

bool is_nothing(const aggregation_state& s) noexcept {
    return std::holds_alternative<no_partial_result>(s);
}

// Truncating signed division by an unsigned count. A count beyond INT64_MAX would turn negative
// as a divisor (and INT64_MIN / -1 traps): the quotient is then 0, or -1 for INT64_MIN / 2^63.
std::int64_t divide(std::int64_t sum, std::uint64_t count) noexcept {
    // The count must not be 0; callers check that first. The signed division truncates toward
    // zero, so -3 / 2 gives -1 and not -2.
    if (count <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return sum / static_cast<std::int64_t>(count);
    }
    // From here on the count is at least 2^63, and no int64 has a larger magnitude than that, so
    // the quotient can differ from 0 only when both magnitudes are exactly 2^63.
    return (sum == std::numeric_limits<std::int64_t>::min() && count == (std::uint64_t{1} << 63)) ? -1 : 0;
}

// Copies the count and timestamp of any point type and leaves the value to the caller's function.
// The byte-string points need that step because their values have to be wrapped in a different
// type each to reach alternative 2, 6 or 7 of the result.
template <class Point, class Make>
void select_point(const Point& p, aggregation_result& r, Make&& make_value) {
    r.count = p.count;
    r.timestamp = p.timestamp;
    r.value = make_value(p);
}

// The variance of the moments: E[x^2] - E[x]^2.
double population_variance(const second_moments& s) noexcept {
    // Needs a count other than 0. For the values 0 and 4 the sums are 4 and 16: the mean is 2, the
    // mean of squares 8, and the variance 8 - 4 = 4.
    const double c = as_double(s.count);
    const double mean = s.sums[0] / c;
    const double v = s.sums[1] / c - mean * mean;
    // Rounding can bring the difference below 0; the true value is then 0, not a NaN deviation.
    // A NaN (from infinities) stays.
    return v < 0 ? 0.0 : v;
}

}  // namespace

error_code finalize_count(const aggregation_state& state, aggregation_result& r) {
    if (is_nothing(state)) return finalize_nothing(r);
    const auto* s = std::get_if<count_state>(&state);
    if (s == nullptr) return out_of_domain();
    set_count(r, s->count);
    return {};
}

// Tries the point types one after another; the first match fills the record. There is no check for
// a count of 0 here: a point's timestamp and value are copied whatever its count. An int64 point
// gives both members from one number, so -7 becomes -7 and -7.0.
error_code finalize_selected_point(const aggregation_state& state, aggregation_result& r) {
    if (is_nothing(state)) return finalize_nothing(r);
    if (const auto* p = std::get_if<blob_point>(&state)) {
        select_point(*p, r, [](const blob_point& q) { return blob_value{q.value}; });
    } else if (const auto* p = std::get_if<string_point>(&state)) {
        select_point(*p, r, [](const string_point& q) { return string_value{q.value}; });
    } else if (const auto* p = std::get_if<symbol_point>(&state)) {
        select_point(*p, r, [](const symbol_point& q) { return symbol_value{q.value}; });
    } else if (const auto* p = std::get_if<double_point>(&state)) {
        select_point(*p, r, [](const double_point& q) { return q.value; });
    } else if (const auto* p = std::get_if<int64_point>(&state)) {
        select_point(*p, r, [](const int64_point& q) {
            return integer_value{q.value, static_cast<double>(q.value)};
        });
    } else if (const auto* p = std::get_if<timestamp_point>(&state)) {
        select_point(*p, r, [](const timestamp_point& q) { return q.value; });
    } else {
        return out_of_domain();
    }
    return {};
}

error_code finalize_arithmetic_mean(const aggregation_state& state, aggregation_result& r) {
    if (is_nothing(state)) return finalize_nothing(r);
    if (const auto* s = std::get_if<double_sum>(&state)) {
        r.count = s->count;
        r.timestamp = mvl::timespec::null();
        if (s->count != 0) r.value = s->accumulator / as_double(s->count);
    } else if (const auto* s = std::get_if<int64_sum>(&state)) {
        r.count = s->count;
        r.timestamp = mvl::timespec::null();
        if (s->count != 0) {
            // Each member is divided from its own accumulator, so the real mean keeps the fraction
            // that the integer one drops: a count of 2 with sums -3 and -3.0 gives -1 and -1.5.
            r.value = integer_value{divide(s->int_accumulator, s->count),
                                    s->double_accumulator / as_double(s->count)};
        }
    } else {
        return out_of_domain();
    }
    return {};
}

error_code finalize_harmonic_mean(const aggregation_state& state, aggregation_result& r) {
    if (is_nothing(state)) return finalize_nothing(r);
    const auto* s = std::get_if<double_sum>(&state);
    if (s == nullptr) return out_of_domain();
    r.count = s->count;
    // The guard is on the accumulator, which is the divisor here, and not on the count. Count 3
    // and accumulator 1.5 give 2; a zero accumulator leaves the record without a value but with
    // its count. Unlike the arithmetic mean, this leaves the timestamp alone.
    if (s->accumulator != 0) r.value = as_double(s->count) / s->accumulator;
    return {};
}

error_code finalize_geometric_mean(const aggregation_state& state, aggregation_result& r) {
    if (is_nothing(state)) return finalize_nothing(r);
    const auto* s = std::get_if<geometric_state>(&state);
    if (s == nullptr) return out_of_domain();
    r.count = s->count;
    if (s->count != 0) {
        // The product is held as product * 2^exponent. Taking the root of each factor separately
        // avoids building the full product, which could overflow a double. For count 2, product
        // 0.25 and exponent 4: 0.25^0.5 * 2^(4 * 0.5) = 0.5 * 4 = 2.
        const double root = 1.0 / as_double(s->count);
        r.value = std::pow(s->product, root) * std::pow(2.0, static_cast<double>(s->exponent) * root);
    }
    return {};
}

error_code finalize_quadratic_mean(const aggregation_state& state, aggregation_result& r) {
    if (is_nothing(state)) return finalize_nothing(r);
    if (const auto* s = std::get_if<double_sum>(&state)) {
        r.count = s->count;
        r.timestamp = mvl::timespec::null();
        if (s->count != 0) r.value = std::sqrt(s->accumulator / as_double(s->count));
    } else if (const auto* s = std::get_if<int64_sum>(&state)) {
        r.count = s->count;
        r.timestamp = mvl::timespec::null();
        if (s->count != 0) {
            // The sum of squares is never negative: divide it as unsigned. The root of a 64-bit
            // value fits an int64.
            const std::uint64_t mean_square = static_cast<std::uint64_t>(s->int_accumulator) / s->count;
            // The integer member is rounded down twice, by the division and by the cast: 10 over a
            // count of 2 gives 5, whose root 2.236 becomes 2, while the real member keeps sqrt(5).
            r.value = integer_value{static_cast<std::int64_t>(std::sqrt(static_cast<double>(mean_square))),
                                    std::sqrt(s->double_accumulator / as_double(s->count))};
        }
    } else {
        return out_of_domain();
    }
    return {};
}

// Serves sum, sum_of_squares, product and sum_of_abs alike, because the accumulator already holds
// the finished number. Nothing is divided, so a count of 0 still stores the accumulator, where the
// means would leave no value.
error_code finalize_sum(const aggregation_state& state, aggregation_result& r) {
    if (is_nothing(state)) return finalize_nothing(r);
    if (const auto* s = std::get_if<double_sum>(&state)) {
        r.count = s->count;
        r.timestamp = mvl::timespec::null();
        r.value = s->accumulator;
    } else if (const auto* s = std::get_if<int64_sum>(&state)) {
        r.count = s->count;
        r.timestamp = mvl::timespec::null();
        r.value = integer_value{s->int_accumulator, s->double_accumulator};
    } else {
        return out_of_domain();
    }
    return {};
}

error_code finalize_spread(const aggregation_state& state, aggregation_result& r) {
    if (is_nothing(state)) return finalize_nothing(r);
    if (const auto* s = std::get_if<double_spread>(&state)) {
        r.count = s->count;
        if (s->count != 0) r.value = s->maximum.value - s->minimum.value;
    } else if (const auto* s = std::get_if<int64_spread>(&state)) {
        r.count = s->count;
        if (s->count != 0) {
            // Wrap-around subtraction: done on unsigned values, where it is defined.
            const auto d = static_cast<std::int64_t>(static_cast<std::uint64_t>(s->maximum.value) -
                                                     static_cast<std::uint64_t>(s->minimum.value));
            // The real member is converted from the wrapped difference, so both members agree even
            // then: INT64_MAX - INT64_MIN gives -1 and -1.0.
            r.value = integer_value{d, static_cast<double>(d)};
        }
    } else {
        return out_of_domain();
    }
    return {};
}

error_code finalize_variance(const aggregation_state& state, aggregation_result& r) {
    if (is_nothing(state)) return finalize_nothing(r);
    const auto* s = std::get_if<second_moments>(&state);
    if (s == nullptr) return out_of_domain();
    r.count = s->count;
    const double c = as_double(s->count);
    // Four codes share this finalizer, so it has to read the code from the record;
    // finalize_aggregation makes sure that this is the code asked for. The sample forms rescale by
    // c / (c - 1) and need at least two values, since one value would divide by 0: a population
    // variance of 4 over 2 values becomes 4 * 2 / 1 = 8.
    switch (r.code) {
        case aggregation_type::population_variance:
            if (s->count != 0) r.value = population_variance(*s);
            break;
        case aggregation_type::population_stddev:
            if (s->count != 0) r.value = std::sqrt(population_variance(*s));
            break;
        case aggregation_type::sample_variance:
            if (s->count > 1) r.value = population_variance(*s) * c / (c - 1);
            break;
        case aggregation_type::sample_stddev:
            if (s->count > 1) r.value = std::sqrt(population_variance(*s) * c / (c - 1));
            break;
        default:
            return not_supported();
    }
    return {};
}

error_code finalize_skewness(const aggregation_state& state, aggregation_result& r) {
    if (is_nothing(state)) return finalize_nothing(r);
    const auto* s = std::get_if<third_moments>(&state);
    if (s == nullptr) return out_of_domain();
    r.count = s->count;
    if (s->count != 0) {
        const double c = as_double(s->count);
        const double m = s->sums[0] / c;
        const double q = s->sums[1] / c;
        // The third central moment, expanded into power sums, over the variance to the power 1.5.
        // For 0, 0, 3: m = 1 and q = 3, so d = 2^1.5, the numerator is 2 - 9 + 9 = 2, and the
        // result is about 0.707. Equal values make d 0 and the result NaN.
        const double d = std::pow(q - m * m, 1.5);
        r.value = d == 0 ? quiet_nan : (2 * m * m * m - 3 * m * q + s->sums[2] / c) / d;
    }
    return {};
}

error_code finalize_kurtosis(const aggregation_state& state, aggregation_result& r) {
    if (is_nothing(state)) return finalize_nothing(r);
    const auto* s = std::get_if<fourth_moments>(&state);
    if (s == nullptr) return out_of_domain();
    r.count = s->count;
    if (s->count != 0) {
        const double c = as_double(s->count);
        const double m = s->sums[0] / c;
        const double q = s->sums[1] / c;
        const double v = q - m * m;
        // The fourth central moment over the squared variance, less 3, the value for a normal
        // distribution. For 0, 0, 3: m = 1, q = 3 and e = 4, the numerator is 18 - 3 - 36 + 27 =
        // 6, and the result is 6 / 4 - 3 = -1.5. Equal values give infinity here, where the
        // skewness gives NaN.
        const double e = v * v;
        const double m2 = m * m;
        r.value = e == 0 ? std::numeric_limits<double>::infinity()
                         : (6 * m2 * q - 3 * m2 * m2 - 4 * m * (s->sums[2] / c) + s->sums[3] / c) / e - 3;
    }
    return {};
}

// Walks the distinct keys and skips the ones that stand for a null: a null or empty buffer, a NaN,
// int64_null or a null timestamp. What is mapped to a key plays no part. The record's count is the
// number of keys kept, not the number of rows aggregated.
error_code finalize_distinct_count(const aggregation_state& state, aggregation_result& r) {
    if (is_nothing(state)) return finalize_nothing(r);
    std::uint64_t n = 0;
    if (const auto* s = std::get_if<blob_distinct>(&state)) {
        for (const auto& [key, seen] : s->values) n += (key && !key->empty()) ? 1 : 0;
    } else if (const auto* s = std::get_if<double_distinct>(&state)) {
        for (const auto& [key, seen] : s->values) n += std::isnan(key) ? 0 : 1;
    } else if (const auto* s = std::get_if<int64_distinct>(&state)) {
        for (const auto& [key, seen] : s->values) n += key == int64_null ? 0 : 1;
    } else if (const auto* s = std::get_if<timestamp_distinct>(&state)) {
        for (const auto& [key, seen] : s->values) n += key.is_null() ? 0 : 1;
    } else {
        return out_of_domain();
    }
    set_count(r, n);
    return {};
}

error_code finalize_adjacent_count(const aggregation_state& state, aggregation_result& r) {
    if (is_nothing(state)) return finalize_nothing(r);
    return std::visit(
        [&](const auto& s) -> error_code {
            using state_type = std::decay_t<decltype(s)>;
            // The test runs at compile time for each alternative, so s.result is compiled only for
            // the four adjacency types; the other alternatives may lack such a member.
            if constexpr (std::is_same_v<state_type, blob_adjacency> ||
                          std::is_same_v<state_type, double_adjacency> ||
                          std::is_same_v<state_type, int64_adjacency> ||
                          std::is_same_v<state_type, timestamp_adjacency>) {
                set_count(r, s.result);
                return {};
            } else {
                return out_of_domain();
            }
        },
        state);
}

error_code finalize_sum_of_abs_changes(const aggregation_state& state, aggregation_result& r) {
    if (is_nothing(state)) return finalize_nothing(r);
    if (const auto* s = std::get_if<double_changes>(&state)) {
        r.count = s->count;
        r.timestamp = mvl::timespec::null();
        r.value = s->result;
    } else if (const auto* s = std::get_if<int64_changes>(&state)) {
        r.count = s->count;
        r.timestamp = mvl::timespec::null();
        // This state has a single integer result, so the real member is converted from it, unlike
        // the sums, which keep two accumulators.
        r.value = integer_value{s->result, static_cast<double>(s->result)};
    } else {
        return out_of_domain();
    }
    return {};
}

// Codes that differ only in how their state was accumulated share a finalizer, such as first, min
// and abs_max. A code not listed gives null, which the caller has to test before calling through
// it.
finalizer finalizer_for(aggregation_type code) noexcept {
    switch (code) {
        case aggregation_type::count:
            return finalize_count;
        case aggregation_type::first:
        case aggregation_type::last:
        case aggregation_type::min:
        case aggregation_type::max:
        case aggregation_type::abs_min:
        case aggregation_type::abs_max:
        case aggregation_type::none:
            return finalize_selected_point;
        case aggregation_type::arithmetic_mean:
            return finalize_arithmetic_mean;
        case aggregation_type::harmonic_mean:
            return finalize_harmonic_mean;
        case aggregation_type::geometric_mean:
            return finalize_geometric_mean;
        case aggregation_type::quadratic_mean:
            return finalize_quadratic_mean;
        case aggregation_type::sum:
        case aggregation_type::sum_of_squares:
        case aggregation_type::product:
        case aggregation_type::sum_of_abs:
            return finalize_sum;
        case aggregation_type::spread:
            return finalize_spread;
        case aggregation_type::sample_variance:
        case aggregation_type::sample_stddev:
        case aggregation_type::population_variance:
        case aggregation_type::population_stddev:
            return finalize_variance;
        case aggregation_type::skewness:
            return finalize_skewness;
        case aggregation_type::kurtosis:
            return finalize_kurtosis;
        case aggregation_type::distinct_count:
            return finalize_distinct_count;
        case aggregation_type::adjacent_count:
            return finalize_adjacent_count;
        case aggregation_type::sum_of_abs_changes:
            return finalize_sum_of_abs_changes;
        default:
            return nullptr;
    }
}

error_code finalize_aggregation(const aggregation_state& state, aggregation_type code,
                                aggregation_result& result) {
    // All three refusals come before the finalizer runs, so they leave the record as it was. The
    // code comparison matters to finalizers that read r.code, such as finalize_variance and
    // finalize_nothing.
    if (result.code != code) return errc::make_error_code(errc::invalid_argument);
    if (!aggregation_accepts(code, state)) return not_supported();
    const finalizer f = finalizer_for(code);
    if (f == nullptr) return not_supported();
    return f(state, result);
}

double compute_covariance(const std::vector<double>& a, const std::vector<double>& b) noexcept {
    if (a.size() != b.size()) return quiet_nan;
    double c = 0;
    double sum_a = 0;
    double sum_b = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double k = static_cast<double>(i + 1);
        sum_a += a[i];
        sum_b += b[i];
        // Updates the covariance of the first k rows from that of the first k - 1, using means
        // that already include row i. The first row is skipped because k - 1 is 0. For 1, 2, 3
        // with itself: 0.25 after two rows, then 1 / 2 + 2 * 0.25 / 3 = 2 / 3.
        if (i > 0) c = (sum_b / k - b[i]) * (sum_a / k - a[i]) / (k - 1) + (k - 1) * c / k;
    }
    return c;
}

double compute_correlation(const std::vector<double>& a, const std::vector<double>& b) noexcept {
    if (a.size() != b.size()) return quiet_nan;
    // Without this return the last line would divide 0 by 0 and give NaN.
    if (a.empty()) return 0;
    double mean_a = 0;
    double var_a = 0;
    double mean_b = 0;
    double var_b = 0;
    double sum_b = 0;
    double c = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double k = static_cast<double>(i + 1);
        // The mean has to take in row i before the variance and covariance lines below use it. The
        // covariance reads b's mean as sum_b / k, so mean_b may be updated after it.
        mean_a = (mean_a * (k - 1) + a[i]) / k;
        if (i > 0) var_a = (k - 1) * var_a / k + (a[i] - mean_a) * (a[i] - mean_a) / (k - 1);
        sum_b += b[i];
        if (i > 0) c = (sum_b / k - b[i]) * (mean_a - a[i]) / (k - 1) + (k - 1) * c / k;
        mean_b = (mean_b * (k - 1) + b[i]) / k;
        if (i > 0) var_b = (k - 1) * var_b / k + (b[i] - mean_b) * (b[i] - mean_b) / (k - 1);
    }
    // Taking the roots separately keeps the product of two very large or very small variances from
    // overflowing or vanishing. A constant column has variance 0, so the result is 0 / 0, a NaN; a
    // single row ends the same way.
    return c / (std::sqrt(var_a) * std::sqrt(var_b));
}

}  // namespace mvl::query
