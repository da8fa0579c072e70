/*
 * Checks both lookups against a separate copy of the mapping that carries the code in each row, so
 * a shifted table entry shows up as a mismatch. The first test walks codes 0 to 38 across the
 * known column types and two unknown ones; the second takes codes past the table.
 */
#include "client/wire/aggregation_kinds.h"

#include <gtest/gtest.h>

#include <array>

namespace mvl::query {
namespace {

// Column types: 0 double, 1 blob, 2 int64, 3 timestamp, 4 string, 5 symbol.
struct code_row {
    std::uint8_t code;
    merge_rule kind;
    bool timestamp;  // accepted by a timestamp column
    bool bytes;      // accepted by blob, string and symbol columns
};

using enum merge_rule;

// A row left out at the end would be zero-filled to code 0 with unsupported, and the first test
// would fail because code 0 maps to first.
constexpr std::array<code_row, 39> rows{{
    {0, first, true, true},
    {1, last, true, true},
    {2, min, true, false},
    {3, max, true, false},
    {4, sum, false, false},
    {5, harmonic_mean, false, false},
    {6, geometric_mean, false, false},
    {7, sum_of_squares, false, false},
    {8, count, true, true},
    {9, sum, false, false},
    {10, sum_of_squares, false, false},
    {11, spread, false, false},
    {12, variance, false, false},
    {13, variance, false, false},
    {14, variance, false, false},
    {15, variance, false, false},
    {16, abs_min, true, false},
    {17, abs_max, true, false},
    {18, product, false, false},
    {19, skewness, false, false},
    {20, kurtosis, false, false},
    {21, no_aggregation, true, true},
    {22, distinct_count, true, true},
    {23, unsupported, false, false},
    {24, unsupported, false, false},
    {25, unsupported, false, false},
    {26, unsupported, false, false},
    {27, unsupported, false, false},
    {28, unsupported, false, false},
    {29, adjacent_count, true, true},
    {30, unsupported, true, true},
    {31, unsupported, true, true},
    {32, sum_of_abs, false, false},
    {33, sum_of_abs_changes, false, false},
    {34, unsupported, false, false},
    {35, unsupported, false, false},
    {36, unsupported, false, false},
    {37, unsupported, false, false},
    {38, unsupported, false, false},
}};

TEST(AggregationKinds, EveryCodeHasItsKindAndItsColumnTypes) {
    for (const code_row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.code));
        const auto kind = accumulator_kind_of(row.code);
        // Stops the test on an empty optional, since the next line dereferences it.
        ASSERT_TRUE(kind.has_value());
        EXPECT_EQ(*kind, row.kind);
        // Code 38 has a table entry but no column type takes it, so its kind is checked while
        // support is expected to be false.
        const bool known = row.code <= 37;
        EXPECT_EQ(aggregation_supported(row.code, 0), known);
        EXPECT_EQ(aggregation_supported(row.code, 2), known);
        EXPECT_EQ(aggregation_supported(row.code, 3), row.timestamp);
        for (std::uint8_t bytes_type : {1, 4, 5})
            EXPECT_EQ(aggregation_supported(row.code, bytes_type), row.bytes);
        for (std::uint8_t other : {6, 255}) EXPECT_FALSE(aggregation_supported(row.code, other));
    }
}

TEST(AggregationKinds, CodesPastTheTableHaveNoKind) {
    // 39 is the first code past the table and 255 the largest a byte holds. Column 0 is used
    // because double takes each code up to 37, so a refusal must come from the code.
    for (int code : {39, 40, 128, 255}) {
        EXPECT_FALSE(accumulator_kind_of(static_cast<std::uint8_t>(code)).has_value()) << code;
        EXPECT_FALSE(aggregation_supported(static_cast<std::uint8_t>(code), 0)) << code;
    }
}

}  // namespace
}  // namespace mvl::query
