// The partial aggregation state a stand-in node answers over its rows of one column, in the
// layout the client reads and merges (client/wire/aggregation_state.h: one tag byte, then the
// alternative's payload).
//
// Null markers (the minimum int64, NaN, the empty text, the null time point) hold no value: no
// aggregation counts, adds or picks them. No row left gives the empty state (tag 0), as does a
// column selected without aggregation (21), whose value the client takes from the group key.
//   count                                   1 (any type)
//   first, last                             a point of the first or last row: 4 double, 5 int64,
//                                           6 time point, 3 byte string (blob, string, symbol)
//   min, max, abs_min, abs_max              the point of the least or greatest (magnitude):
//                                           4, 5, 6, standing for every row
//   sum, mean, sum_of_abs, harmonic_mean,   10 (count, double accumulator) for doubles, 11 (count,
//   product, sum_of_squares, quadratic mean   double and int64 accumulators) for int64; the
//                                           harmonic mean's accumulator is the sum of 1/x, always 10
//   geometric_mean                          21 (count, product mantissa, power of two)
//   spread                                  22 (doubles) or 23 (int64): count, least and greatest point
//   the four variances, skewness, kurtosis  24, 25, 26: count and the sums of x, x^2, ... x^4
//   distinct_count                          27 byte strings, 28 doubles, 29 int64, 30 time points:
//                                           each distinct value and how often it was seen
//   adjacent_count                          15 to 18: count, first and last value, the first row's
//                                           time and the number of changes between neighbours
//   sum_of_abs_changes                      19 (doubles) or 20 (int64): count, first and last
//                                           value, the first row's time, the sum of the steps
// Rows come in time order. A code without a state here (the windowed and two-column functions),
// or one the values' type has none for (a sum of texts), gives false and writes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/cluster/column_rows.h"

namespace mvl::testing {

bool put_aggregation_state(std::vector<std::uint8_t>& out, std::uint8_t kind,
                           const std::vector<stored_row>& rows);

}  // namespace mvl::testing
