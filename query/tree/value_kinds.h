// The small enumerations that syntax-tree nodes carry: column types, cast targets and
// aggregation kinds. Their numeric values are contracts (they go on the wire and are switched on
// by the planner and the evaluator); only names listed here exist, any other value is carried
// through unchanged.
#pragma once

#include <cstdint>

namespace mvl::kernel {

// One signed byte.
enum class column_type : std::int8_t {
    uninitialized = -1,
    double_ = 0,
    blob = 1,
    int64 = 2,
    timestamp = 3,
    string = 4,
    symbol = 5,
    unknown = 6,
};

}  // namespace mvl::kernel

namespace mvl {

// One byte; 21 means "no aggregation" (a plain column).
enum class aggregation_type : std::uint8_t {
    first = 0, last = 1, min = 2, max = 3, arithmetic_mean = 4, harmonic_mean = 5,
    geometric_mean = 6, quadratic_mean = 7, count = 8, sum = 9, sum_of_squares = 10, spread = 11,
    sample_variance = 12, sample_stddev = 13, population_variance = 14, population_stddev = 15,
    abs_min = 16, abs_max = 17, product = 18, skewness = 19, kurtosis = 20, none = 21,
    distinct_count = 22, moving_average = 23, cumulative_sum = 24, moving_sum = 25,
    moving_min = 26, moving_max = 27, cumulative_product = 28, adjacent_count = 29,
    sum_of_abs = 32, sum_of_abs_changes = 33, slope = 34, exponential_moving_average = 35,
    macd = 36, rsi = 37,
};

}  // namespace mvl

namespace mvl::query {

// 32 bits; 0 has no name.
enum class cast_type : std::int32_t { none = 0, epoch_ns = 1, epoch_us = 2, epoch_ms = 3, epoch_s = 4 };

}  // namespace mvl::query
