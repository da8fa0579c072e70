// Accumulator kinds: the merge rule a partial aggregation state is combined under, derived from
// the aggregation code, and which codes a column type accepts.
//
// - Codes 0 to 38 each name one kind (0 to 21); several codes share one (arithmetic_mean with
//   sum, quadratic_mean with sum_of_squares, the four variance codes). 38 has no name and, with
//   the windowed and two-column functions, no accumulator (kind 0).
// - A code of 39 or more has no kind: accumulator_kind_of() answers nothing, and whoever read
//   it from a reply treats the reply as invalid.
// - aggregation_supported(): double and int64 take every code 0 to 37; timestamp the selecting
//   and counting codes; blob, string and symbol first, last, count, none, distinct_count,
//   adjacent_count, covariance and correlation; any other column type none.
// Pure, constant-time lookups.
#pragma once

#include <cstdint>
#include <optional>

#include "client/wire/aggregation_type.h"

namespace mvl::query {

inline constexpr std::uint8_t aggregation_code_count = 39;
inline constexpr std::uint8_t accumulator_kind_count = 22;

// The merge rules, in kind order.
enum class merge_rule : std::uint8_t {
    unsupported = 0,
    abs_min = 1,
    abs_max = 2,
    count = 3,
    distinct_count = 4,
    first = 5,
    geometric_mean = 6,
    harmonic_mean = 7,
    kurtosis = 8,
    last = 9,
    max = 10,
    min = 11,
    no_aggregation = 12,
    product = 13,
    skewness = 14,
    spread = 15,
    sum_of_squares = 16,
    sum = 17,
    sum_of_abs = 18,
    sum_of_abs_changes = 19,
    adjacent_count = 20,
    variance = 21,
};
static_assert(static_cast<int>(merge_rule::variance) + 1 == accumulator_kind_count);

std::optional<merge_rule> accumulator_kind_of(std::uint8_t code) noexcept;
inline std::optional<merge_rule> accumulator_kind_of(aggregation_type code) noexcept {
    return accumulator_kind_of(static_cast<std::uint8_t>(code));
}

bool aggregation_supported(std::uint8_t code, std::uint8_t column_type) noexcept;

}  // namespace mvl::query
