// Aggregation finalization: the last step of an aggregation, turning the merged state of one
// group's aggregated cell into its value (a count, a mean, a selected point, a variance...).
//
// - finalize_aggregation checks that the state can serve the code (aggregation_accepts), picks
//   the code's finalizer and fills the caller's record: count, the timestamp of a selected point,
//   and the value. The caller initialises the record first: the code, count 0, the timestamps
//   null, value none.
// - A state with no partial result (alternative 0) finalizes to count 0 for `count` and leaves
//   the record as initialised for every other code.
// - Errors are generic-category codes and leave the record unchanged: not_supported (ENOTSUP)
//   when the state cannot serve the code or the code has no finalizer (23 to 28, 30, 31, 34 to
//   37); argument_out_of_domain (EDOM) when a finalizer meets an alternative it does not handle
//   (alternative 2 for every code; 9, 12, 13, 14 for count); invalid_argument when the record's
//   code is not the code asked for.
// - Counts convert to double as unsigned 64-bit numbers; integer arithmetic that the states'
//   values could overflow (spread, mean of an extreme sum) is done without undefined behaviour.
// Pure functions; the record's shared buffers are shared with the state, not copied.
#pragma once

#include <array>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "client/wire/aggregation_state.h"
#include "client/wire/aggregation_type.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

// A byte-string value shared with the state; a null buffer reads as the empty value.
template <std::size_t Index>
struct shared_bytes_value {
    state_buffer buffer;
};
using blob_value = shared_bytes_value<2>;
using string_value = shared_bytes_value<6>;
using symbol_value = shared_bytes_value<7>;

// An integer result and, beside it, the double result (not always the integer converted: a
// state with two accumulators gives each member from its own).
struct integer_value {
    std::int64_t integer = 0;
    double real = 0;
};

using aggregation_value = std::variant<std::monostate,  // 0 none
                                       std::uint64_t,   // 1 count
                                       blob_value,      // 2
                                       double,          // 3
                                       integer_value,   // 4
                                       mvl::timespec,   // 5
                                       string_value,    // 6
                                       symbol_value>;   // 7
static_assert(std::variant_size_v<aggregation_value> == 8);
static_assert(std::is_same_v<std::variant_alternative_t<1, aggregation_value>, std::uint64_t> &&
              std::is_same_v<std::variant_alternative_t<2, aggregation_value>, blob_value> &&
              std::is_same_v<std::variant_alternative_t<3, aggregation_value>, double> &&
              std::is_same_v<std::variant_alternative_t<4, aggregation_value>, integer_value> &&
              std::is_same_v<std::variant_alternative_t<5, aggregation_value>, mvl::timespec> &&
              std::is_same_v<std::variant_alternative_t<6, aggregation_value>, string_value> &&
              std::is_same_v<std::variant_alternative_t<7, aggregation_value>, symbol_value>);

struct aggregation_result {
    aggregation_type code = aggregation_type::none;
    std::uint64_t count = 0;
    mvl::timespec timestamp = mvl::timespec::null();
    // Filled by the caller and left untouched here.
    std::array<mvl::timespec, 2> caller_timestamps{mvl::timespec::null(), mvl::timespec::null()};
    aggregation_value value;

    aggregation_result() = default;
    explicit aggregation_result(aggregation_type c) : code(c) {}
};

boost::system::error_code finalize_aggregation(const aggregation_state& state, aggregation_type code,
                                               aggregation_result& result);

// The finalizers, one per family of codes; each handles alternative 0 and its own alternatives.
using finalizer = boost::system::error_code (*)(const aggregation_state&, aggregation_result&);
boost::system::error_code finalize_count(const aggregation_state&, aggregation_result&);
boost::system::error_code finalize_selected_point(const aggregation_state&, aggregation_result&);
boost::system::error_code finalize_arithmetic_mean(const aggregation_state&, aggregation_result&);
boost::system::error_code finalize_harmonic_mean(const aggregation_state&, aggregation_result&);
boost::system::error_code finalize_geometric_mean(const aggregation_state&, aggregation_result&);
boost::system::error_code finalize_quadratic_mean(const aggregation_state&, aggregation_result&);
boost::system::error_code finalize_sum(const aggregation_state&, aggregation_result&);
boost::system::error_code finalize_spread(const aggregation_state&, aggregation_result&);
boost::system::error_code finalize_variance(const aggregation_state&, aggregation_result&);
boost::system::error_code finalize_skewness(const aggregation_state&, aggregation_result&);
boost::system::error_code finalize_kurtosis(const aggregation_state&, aggregation_result&);
boost::system::error_code finalize_distinct_count(const aggregation_state&, aggregation_result&);
boost::system::error_code finalize_adjacent_count(const aggregation_state&, aggregation_result&);
boost::system::error_code finalize_sum_of_abs_changes(const aggregation_state&, aggregation_result&);

// The finalizer of a code, or null when the code has none.
finalizer finalizer_for(aggregation_type code) noexcept;

// Population covariance and correlation of two columns; NaN for different lengths, 0 when empty.
double compute_covariance(const std::vector<double>& a, const std::vector<double>& b) noexcept;
double compute_correlation(const std::vector<double>& a, const std::vector<double>& b) noexcept;

}  // namespace mvl::query
