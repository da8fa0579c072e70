/*
 * Fits a line in one pass: each pair updates the running means and sums of products, and fit()
 * divides those sums by the count only at the end.
 */
#include "query/execution/least_squares.h"

#include <limits>
#include <stdexcept>

namespace mvl::query {

double variance_accumulator::add(double s) noexcept {
    if (count_ == 0) {
        count_ = 1;
        mean_ = s;
        return 0;
    }
    // Welford's update: k - 1 values seen, this one the k-th.
    const auto k = static_cast<double>(count_ + 1);
    const double step = (s - mean_) / k;
    squares_ = squares_ + (k - 1) * k * step * step;
    mean_ = mean_ + step;
    ++count_;
    return step;
}

double variance_accumulator::variance() const noexcept {
    if (count_ == 0) return std::numeric_limits<double>::quiet_NaN();
    return squares_ / static_cast<double>(count_);
}

void least_squares_accumulator::add(double x, double y) noexcept {
    // Read before x_.add() raises the count. Pairs (0, 1), (1, 3): dy = 2, dx = 0.5, co_moments_ =
    // 1 * 0.5 * 2 = 1.
    const auto seen = static_cast<double>(x_.count());
    if (x_.count() == 0) {
        x_.add(x);
        mean_y_ = y;
        return;
    }
    const double dy = y - mean_y_;
    const double dx = x_.add(x);
    co_moments_ = co_moments_ + seen * dx * dy;
    mean_y_ = mean_y_ + dy / (seen + 1);
}

linear_fit least_squares_accumulator::fit() const {
    if (x_.count() < 2)
        throw std::domain_error("At least 2 samples are required to perform a linear regression.");
    const double covariance = co_moments_ / static_cast<double>(x_.count());
    const double variance = x_.variance();
    // NaN fails this test and passes through. For the two pairs above, 0.5 / 0.25 gives slope 2
    // and intercept 2 - 2 * 0.5 = 1.
    if (variance <= 0)
        throw std::domain_error("Independent variable has no variance; this breaks linear regression.");
    const double slope = covariance / variance;
    return {mean_y_ - slope * x_.mean(), slope};
}

}  // namespace mvl::query
