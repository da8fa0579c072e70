// The aggregation function code: one byte on the wire and in memory, 0 to 37.
// Code 21 stands for a column selected without aggregation. The numbering is a contract with the
// nodes and with the query language's names; every enumerator is pinned below.
#pragma once

#include <cstdint>

namespace mvl {

enum class aggregation_type : std::uint8_t {
    first = 0,
    last = 1,
    min = 2,
    max = 3,
    arithmetic_mean = 4,
    harmonic_mean = 5,
    geometric_mean = 6,
    quadratic_mean = 7,
    count = 8,
    sum = 9,
    sum_of_squares = 10,
    spread = 11,
    sample_variance = 12,
    sample_stddev = 13,
    population_variance = 14,
    population_stddev = 15,
    abs_min = 16,
    abs_max = 17,
    product = 18,
    skewness = 19,
    kurtosis = 20,
    none = 21,
    distinct_count = 22,
    moving_average = 23,
    cumulative_sum = 24,
    moving_sum = 25,
    moving_min = 26,
    moving_max = 27,
    cumulative_product = 28,
    adjacent_count = 29,
    covariance = 30,
    correlation = 31,
    sum_of_abs = 32,
    sum_of_abs_changes = 33,
    slope = 34,
    exponential_moving_average = 35,
    macd = 36,
    rsi = 37,
};

static_assert(static_cast<int>(aggregation_type::count) == 8);
static_assert(static_cast<int>(aggregation_type::none) == 21);
static_assert(static_cast<int>(aggregation_type::distinct_count) == 22);
static_assert(static_cast<int>(aggregation_type::adjacent_count) == 29);
static_assert(static_cast<int>(aggregation_type::sum_of_abs_changes) == 33);
static_assert(static_cast<int>(aggregation_type::rsi) == 37);

}  // namespace mvl
