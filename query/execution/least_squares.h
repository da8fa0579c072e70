// Ordinary least squares through two sampled columns, as the slope aggregation fits a line of a
// column y against a column x, and the population variance it divides by.
//
// - Samples are point records (a time point `timestamp` and a double or int64 `value`), as the
//   range reads hand them back. A sample of x and one of y form a pair when their time points are
//   equal (the k-th of equal time points in x with the k-th in y); a pair holding a null (NaN,
//   INT64_MIN) is skipped. Records out of time order are put in order first (stable).
// - The fit runs over the pairs in time order in one pass: means and population covariance
//   (divisor n) updated incrementally, and the population variance of the paired x with the very
//   steps population_variance() takes. slope = cov / var, intercept = mean y - slope x mean x.
// - Fewer than two pairs throws std::domain_error "At least 2 samples are required to perform a
//   linear regression."; a variance at or below 0 throws std::domain_error "Independent variable
//   has no variance; this breaks linear regression.". A NaN variance is no error: its fit is NaN.
// - population_variance() of the valid values (divisor n); no valid value gives NaN.
// Pure functions, any thread.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "query/execution/column_values.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

template <class Record>
concept sample_record = requires(const Record& r) {
    { r.timestamp } -> std::convertible_to<timespec>;
    requires std::same_as < std::remove_cvref_t<decltype(r.value)>,
    double > || std::same_as<std::remove_cvref_t<decltype(r.value)>, std::int64_t>;
};

struct linear_fit {
    double intercept = 0;
    double slope = 0;
};

// Mean and sum of squared deviations, one value at a time.
class variance_accumulator {
public:
    // Returns the step of the mean, (s - old mean) / count.
    double add(double s) noexcept;
    std::size_t count() const noexcept { return count_; }
    double mean() const noexcept { return mean_; }
    double variance() const noexcept;

private:
    std::size_t count_ = 0;
    double mean_ = 0;
    double squares_ = 0;
};

class least_squares_accumulator {
public:
    void add(double x, double y) noexcept;
    // Throws std::domain_error as the header says.
    linear_fit fit() const;

private:
    variance_accumulator x_;
    double mean_y_ = 0;
    double co_moments_ = 0;
};

namespace detail {

template <class Record>
std::span<const Record> in_time_order(std::span<const Record> records, std::vector<Record>& copy) {
    const auto earlier = [](const Record& a, const Record& b) { return a.timestamp < b.timestamp; };
    if (std::is_sorted(records.begin(), records.end(), earlier)) return records;
    copy.assign(records.begin(), records.end());
    std::stable_sort(copy.begin(), copy.end(), earlier);
    return copy;
}

}  // namespace detail

template <sample_record X, sample_record Y>
linear_fit least_squares_fit(std::span<const X> x_samples, std::span<const Y> y_samples) {
    std::vector<X> x_copy;
    std::vector<Y> y_copy;
    const std::span<const X> x = detail::in_time_order(x_samples, x_copy);
    const std::span<const Y> y = detail::in_time_order(y_samples, y_copy);
    least_squares_accumulator fit;
    for (std::size_t i = 0, j = 0; i < x.size() && j < y.size();) {
        if (x[i].timestamp < y[j].timestamp) {
            ++i;
        } else if (y[j].timestamp < x[i].timestamp) {
            ++j;
        } else {
            if (!is_null_value(x[i].value) && !is_null_value(y[j].value))
                fit.add(static_cast<double>(x[i].value), static_cast<double>(y[j].value));
            ++i;
            ++j;
        }
    }
    return fit.fit();
}

template <sample_record Record>
double population_variance(std::span<const Record> samples) {
    variance_accumulator variance;
    for (const Record& r : samples)
        if (!is_null_value(r.value)) variance.add(static_cast<double>(r.value));
    return variance.variance();
}

}  // namespace mvl::query
