// The statistics a group's values fold into, computed from the values as the language defines
// them: the means (avg, harmonic, geometric, quadratic), sum_of_squares, sum_of_abs, product, the
// sample and population variance and standard deviation, skewness and kurtosis. Over an integer
// column avg, quadratic_mean, sum_of_squares, sum_of_abs and product are integers (avg truncating,
// quadratic_mean the truncated root of the sum of squares divided as unsigned; sums and products
// wrap), the others doubles. The generated values are quarters and small integers, so the sums of
// powers are exact whatever the order the nodes fold them in; a result the order could still
// move past the comparison's tolerance (a harmonic sum near zero, moments of nearly equal values)
// is left out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tests/road/row_values.h"
#include "tests/road/statement_results.h"

namespace mvl::road_testing::row_model {

// The null a fold of one value at least may give (NaN: a skewness of equal values, a geometric mean
// of a negative product): unlike the null of no value it keeps its row. It reads as the null cell.
inline cell nan_cell() {
    return {MVL_QUERY_CELL_NULL, "NULL", std::numeric_limits<double>::quiet_NaN()};
}
// Whether the fold's cell stands for values: any but the null of no value.
inline bool holds_values(const cell& c) {
    return c.type != MVL_QUERY_CELL_NULL || std::isnan(c.real);
}

inline bool statistic_function(const std::string& f) {
    return f == "avg" || f == "harmonic_mean" || f == "geometric_mean" || f == "quadratic_mean" ||
           f == "sum_of_squares" || f == "sum_of_abs" || f == "product" || f == "sample_variance" ||
           f == "sample_stddev" || f == "population_variance" || f == "population_stddev" ||
           f == "skewness" || f == "kurtosis";
}

// The statistic of one or more numbers of one type; nothing where the model cannot tell it.
inline std::optional<cell> statistic(const std::string& f, const std::vector<value>& v) {
    const bool integer = std::holds_alternative<std::int64_t>(v[0]);
    std::vector<double> x;
    std::uint64_t squares = 0, absolute = 0, product = 1;  // the integer accumulators, wrapping
    std::int64_t sum = 0;
    for (const value& e : v) {
        if (integer) {
            const std::int64_t n = std::get<std::int64_t>(e);
            const auto u = static_cast<std::uint64_t>(n);
            sum += n;
            squares += u * u;
            absolute += static_cast<std::uint64_t>(n < 0 ? -n : n);
            product *= u;
            x.push_back(static_cast<double>(n));
        } else {
            x.push_back(std::get<double>(e));
        }
    }
    const double c = static_cast<double>(x.size());
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0, abs_sum = 0, real_product = 1;
    for (const double e : x) s1 += e, s2 += e * e, s3 += e * e * e, s4 += e * e * e * e;
    for (const double e : x) abs_sum += std::fabs(e), real_product *= e;
    const auto as_int = [](std::uint64_t u) { return cell_of(static_cast<std::int64_t>(u)); };
    if (f == "avg") return integer ? cell_of(sum / static_cast<std::int64_t>(x.size())) : cell_of(s1 / c);
    if (f == "sum_of_squares") return integer ? as_int(squares) : cell_of(s2);
    if (f == "sum_of_abs") return integer ? as_int(absolute) : cell_of(abs_sum);
    if (f == "product") return integer ? as_int(product) : cell_of(real_product);
    if (f == "quadratic_mean")
        return integer ? cell_of(static_cast<std::int64_t>(
                             std::sqrt(static_cast<double>(squares / static_cast<std::uint64_t>(x.size())))))
                       : cell_of(std::sqrt(s2 / c));
    if (f == "harmonic_mean") {
        double inverse = 0, magnitude = 0;
        for (const double e : x) {
            if (e == 0) return std::nullopt;
            inverse += 1 / e, magnitude += std::fabs(1 / e);
        }
        if (std::fabs(inverse) < 1e-6 * magnitude) return std::nullopt;
        return cell_of(c / inverse);
    }
    if (f == "geometric_mean") {
        // The nth root of the product: of a negative product only for one value.
        if (x.size() == 1) return cell_of(x[0]);
        double logs = 0;
        bool negative = false;
        for (const double e : x) {
            if (e == 0) return cell_of(0.0);
            logs += std::log(std::fabs(e));
            negative = negative != (e < 0);
        }
        return negative ? nan_cell() : cell_of(std::exp(logs / c));
    }
    const double m = s1 / c, q = s2 / c, variance = q - m * m;
    if (f == "population_variance") return cell_of(variance);
    if (f == "population_stddev") return cell_of(std::sqrt(variance));
    if (f == "sample_variance" || f == "sample_stddev") {
        if (x.size() < 2) return statement_results::null_cell();  // no value, as of no row
        const double sample = variance * c / (c - 1);
        return cell_of(f == "sample_variance" ? sample : std::sqrt(sample));
    }
    // The moments' terms nearly cancel where the values nearly agree: an order of folding of its
    // own may then move the result past the tolerance.
    const auto told = [](double terms, double divisor, double result) {
        return terms * 1e-15 <= 1e-11 * divisor * std::max(1.0, std::fabs(result));
    };
    if (f == "skewness") {
        const double d = std::pow(variance, 1.5);
        if (d == 0) return nan_cell();
        const double r = (2 * m * m * m - 3 * m * q + s3 / c) / d;
        if (!told(2 * std::fabs(m * m * m) + 3 * std::fabs(m * q) + std::fabs(s3 / c), d, r))
            return std::nullopt;
        return cell_of(r);
    }
    if (f == "kurtosis") {
        const double e = variance * variance;
        if (e == 0) return cell_of(std::numeric_limits<double>::infinity());
        const double r = (6 * m * m * q - 3 * m * m * m * m - 4 * m * (s3 / c) + s4 / c) / e - 3;
        if (!told(6 * m * m * q + 3 * m * m * m * m + 4 * std::fabs(m * s3 / c) + s4 / c, e, r))
            return std::nullopt;
        return cell_of(r);
    }
    return std::nullopt;
}

}  // namespace mvl::road_testing::row_model
