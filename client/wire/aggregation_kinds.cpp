/*
 * Turns a one-byte aggregation code into the rule its partial results merge under, and tells
 * whether a column type takes that code. The two answers come from separate sources:
 * accumulator_kind_of() reads a table indexed by the code, while aggregation_supported() checks
 * the code's range and then picks a switch by column type. A code can pass one and not the other,
 * so a caller that needs both answers must ask both.
 */
#include "client/wire/aggregation_kinds.h"

#include <array>

namespace mvl::query {

namespace {

constexpr std::array<merge_rule, aggregation_code_count> kinds = [] {
    using enum merge_rule;
    // The position is the code, so an entry put in or taken out shifts the rule of each later
    // code. Surplus entries fail to compile, but missing ones leave zeros at the end, which read
    // as unsupported.
    return std::array<merge_rule, aggregation_code_count>{
        first,  // 0
        last,
        min,
        max,
        sum,
        harmonic_mean,  // 1-5
        geometric_mean,
        sum_of_squares,
        count,
        sum,
        sum_of_squares,  // 6-10
        spread,
        variance,
        variance,
        variance,
        variance,  // 11-15
        abs_min,
        abs_max,
        product,
        skewness,
        kurtosis,  // 16-20
        no_aggregation,
        distinct_count,  // 21-22
        unsupported,
        unsupported,
        unsupported,
        unsupported,
        unsupported,
        unsupported,  // 23-28
        adjacent_count,
        unsupported,
        unsupported,  // 29-31
        sum_of_abs,
        sum_of_abs_changes,  // 32-33
        unsupported,
        unsupported,
        unsupported,
        unsupported,
        unsupported,  // 34-38
    };
}();

constexpr std::uint8_t column_double = 0;
constexpr std::uint8_t column_blob = 1;
constexpr std::uint8_t column_int64 = 2;
constexpr std::uint8_t column_timestamp = 3;
constexpr std::uint8_t column_string = 4;
constexpr std::uint8_t column_symbol = 5;

bool timestamp_accepts(aggregation_type a) noexcept {
    switch (a) {
        case aggregation_type::first:
        case aggregation_type::last:
        case aggregation_type::min:
        case aggregation_type::max:
        case aggregation_type::count:
        case aggregation_type::abs_min:
        case aggregation_type::abs_max:
        case aggregation_type::none:
        case aggregation_type::distinct_count:
        case aggregation_type::adjacent_count:
        case aggregation_type::covariance:
        case aggregation_type::correlation:
            return true;
        default:
            return false;
    }
}

// The timestamp list without min, max, abs_min and abs_max, the four that need an ordering or a
// magnitude.
bool bytes_accept(aggregation_type a) noexcept {
    switch (a) {
        case aggregation_type::first:
        case aggregation_type::last:
        case aggregation_type::count:
        case aggregation_type::none:
        case aggregation_type::distinct_count:
        case aggregation_type::adjacent_count:
        case aggregation_type::covariance:
        case aggregation_type::correlation:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<merge_rule> accumulator_kind_of(std::uint8_t code) noexcept {
    // Code 38 is the last index and gives unsupported; 39 gives nullopt, so the two outcomes stay
    // distinct.
    if (code >= kinds.size()) return std::nullopt;
    return kinds[code];
}

bool aggregation_supported(std::uint8_t code, std::uint8_t column_type) noexcept {
    // One lower than the table's limit: 38 has an entry there but is refused here whatever the
    // column type.
    if (code > static_cast<std::uint8_t>(aggregation_type::rsi)) return false;
    const auto a = static_cast<aggregation_type>(code);
    switch (column_type) {
        case column_double:
        case column_int64:
            return true;
        case column_timestamp:
            return timestamp_accepts(a);
        case column_blob:
        case column_string:
        case column_symbol:
            return bytes_accept(a);
        default:
            return false;
    }
}

}  // namespace mvl::query
