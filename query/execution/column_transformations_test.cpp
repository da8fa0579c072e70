/*
 * Checks the column transformations against hand-computed rows, refusals and longer rsi series.
 * Most cases are table rows run through transform_column() by check_transformations(), which
 * builds a fresh column for each, so cases do not affect one another. The rsi() series are called
 * directly, because they need a tolerance for double and enough changes to reach the smoothing.
 * The sign of zero has its own test, since the table comparison cannot see it.
 */
#include "query/execution/column_transformations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "query/execution/execution_testing.h"

namespace mvl::query {
namespace {

using execution_testing::item_of;
using execution_testing::max64;
using execution_testing::nan;
using execution_testing::null64;
using execution_testing::rows_of;
using execution_testing::same_values;

template <class Value>
struct transformation_case {
    const char* name;
    aggregation_type kind;
    request_arguments arguments;
    std::vector<Value> input;
    std::vector<Value> expected;  // the input itself when refused
    // Kept last with a default, so that only the refused cases have to spell out a status.
    mvl_error_t status = MVL_SUCCESS;
};

template <class Value>
void check_transformations(const std::vector<transformation_case<Value>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto column = rows_of(c.input);
        // A copy taken before the call, because the transformation works on the column itself and
        // the times must come out unchanged.
        const auto times = column.times;
        EXPECT_EQ(transform_column(column, item_of(c.kind, c.arguments)), c.status);
        // Compared in the default, inexact mode: NaN matches NaN, and -0.0 matches +0.0. For
        // refused cases this also proves that nothing was written before the error was returned.
        EXPECT_TRUE(same_values(column.values, c.expected));
        EXPECT_EQ(column.times, times);
    }
}

TEST(ColumnTransformations, DoubleColumns) {
    const request_arguments text{std::string("x")};
    const request_arguments two{std::int64_t{2}};
    // In the macd case that starts at 0, the value 13 moves the fast average to 2 and the slow one
    // to 26 / 27, and the null row between them repeats the difference 0. The rising rsi series
    // stays null throughout because its losses never leave zero. At the first loss, gains are 2
    // and losses -1, so the index is 100 - 100 / 3, and the null row after it repeats that value.
    check_transformations<double>({
        {"cumulative sum over nulls", aggregation_type::cumulative_sum, {}, {nan, 1, nan, 2}, {nan, 1, 1, 3}},
        {"cumulative sum of nothing", aggregation_type::cumulative_sum, {}, {nan, nan}, {nan, nan}},
        {"cumulative product",
         aggregation_type::cumulative_product,
         {},
         {nan, 2, nan, 3, 0.5},
         {nan, 2, 2, 6, 3}},
        {"macd of a constant", aggregation_type::macd, {}, {1, 1, 1}, {0, 0, 0}},
        {"macd from the first valid value",
         aggregation_type::macd,
         {},
         {nan, 0, nan, 13},
         {nan, 0, 0, 13 * (2.0 / 13.0) - 13 * (2.0 / 27.0)}},
        {"macd with an argument", aggregation_type::macd, text, {1, 2, 3}, {1, 2, 3}, MVL_E_INVALID_QUERY},
        {"macd of an empty column", aggregation_type::macd, {}, {}, {}},
        {"rsi with an argument", aggregation_type::rsi, two, {1, 2, 3}, {1, 2, 3}, MVL_E_INVALID_QUERY},
        {"rsi of a rising series",
         aggregation_type::rsi,
         {},
         {nan, 1, 2, nan, 3, 4},
         {nan, nan, nan, nan, nan, nan}},
        {"rsi at the first loss",
         aggregation_type::rsi,
         {},
         {1, 2, 3, 2, nan},
         {nan, nan, nan, 100 - 100 / (2.0 / 1 + 1), 100 - 100 / (2.0 / 1 + 1)}},
        {"a window kind goes to the window dispatch",
         aggregation_type::moving_sum,
         two,
         {1, 2, 3},
         {1, 3, 5}},
        {"a window kind without its argument",
         aggregation_type::moving_sum,
         {},
         {1, 2, 3},
         {1, 2, 3},
         MVL_E_INTERNAL_LOCAL},
        {"a window kind with two arguments",
         aggregation_type::moving_sum,
         {std::int64_t{2}, std::int64_t{3}},
         {1, 2, 3},
         {1, 2, 3},
         MVL_E_INTERNAL_LOCAL},
        {"a kind that transforms nothing",
         aggregation_type::sum,
         two,
         {1, 2, 3},
         {1, 2, 3},
         MVL_E_INTERNAL_LOCAL},
    });
}

TEST(ColumnTransformations, Int64Columns) {
    const request_arguments text{std::string("x")};
    // The wrapping cases follow from arithmetic modulo 2^64: 2^62 x 4 is 0 and stays 0, max64 x 2
    // is -2, and max64 + 2 lands one above the null value. For rsi, 0, 10, 5 gives 10 / -5 = -2, a
    // divisor of 3 and 100 - 33 = 67. The series 5, 6, 4 has gains 1 and losses -2, whose quotient
    // truncates to 0, so the divisor is 1 and the index 0.
    check_transformations<std::int64_t>({
        {"cumulative product over a null",
         aggregation_type::cumulative_product,
         {},
         {null64, 2, 3},
         {null64, 2, 6}},
        {"cumulative product wraps",
         aggregation_type::cumulative_product,
         {},
         {std::int64_t{1} << 62, 4, max64},
         {std::int64_t{1} << 62, 0, 0}},
        {"cumulative product wraps to a negative",
         aggregation_type::cumulative_product,
         {},
         {max64, 2},
         {max64, -2}},
        {"cumulative sum wraps",
         aggregation_type::cumulative_sum,
         {},
         {max64, null64, 2},
         {max64, max64, null64 + 1}},
        {"macd of a constant", aggregation_type::macd, {}, {10, 10, null64, 10}, {0, 0, 0, 0}},
        {"macd truncates toward zero", aggregation_type::macd, {}, {0, 13, -13}, {0, 1, 0}},
        {"macd with an argument", aggregation_type::macd, text, {1, 2}, {1, 2}, MVL_E_INVALID_QUERY},
        {"rsi starts at the null value",
         aggregation_type::rsi,
         {},
         {null64, 0, 10, 5},
         {null64, null64, null64, 67}},
        {"rsi of a loss only", aggregation_type::rsi, {}, {5, 6, 4}, {null64, null64, 0}},
    });
}

// Reference values of a second implementation, past the 14 changes that open the average.
TEST(ColumnTransformations, RsiSmoothsAfterFourteenChanges) {
    // Twenty valid values between the nulls make 19 changes, so the last five, from the second 51
    // on, go through the smoothing. The 14 before them add up to gains of 12 and losses of -4,
    // which is the 75 expected at 52.
    auto real = rows_of<double>({nan, 44, 44.5, 43,   45, 46,  nan, 45.5, 47, 48, 47.5, 49,
                                 48,  50, 51,   50.5, 52, nan, 51,  53,   52, 54, 53.5});
    const std::vector<double> want = {nan,
                                      nan,
                                      nan,
                                      25.0,
                                      62.50000000000001,
                                      70.0,
                                      70.0,
                                      63.63636363636363,
                                      71.42857142857143,
                                      75.0,
                                      70.58823529411765,
                                      75.0,
                                      68.18181818181819,
                                      73.07692307692308,
                                      75.0,
                                      72.41379310344828,
                                      75.0,
                                      75.0,
                                      70.27027027027027,
                                      73.8255033557047,
                                      69.35931919396799,
                                      72.8915536110286,
                                      70.6973401558003};
    rsi(real);
    // Stops the test on a length mismatch, since the loop indexes both lists by the expected size.
    ASSERT_EQ(real.values.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        // NaN never compares equal, so null rows need their own check.
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(real.values[i]));
        else
            EXPECT_DOUBLE_EQ(real.values[i], want[i]);
    }

    // The double series times ten, which keeps every change a whole number; any difference in the
    // results comes from truncating division.
    auto integer = rows_of<std::int64_t>({null64, 440, 445, 430, 450, 460,    null64, 455, 470, 480, 475, 490,
                                          480,    500, 510, 505, 520, null64, 510,    530, 520, 540, 535});
    rsi(integer);
    // The last two rows hold 86 because the average loss has truncated to zero: at 540 it is 13 x
    // -1 / 14 = 0, and at 535 it is -5 / 14 = 0. With zero losses the index is not recomputed and
    // the previous one is written again.
    EXPECT_EQ(integer.values,
              (std::vector<std::int64_t>{null64, null64, null64, 0,  50, 67, 67, 50, 67, 75, 67, 75,
                                         67,     67,     75,     67, 75, 75, 75, 88, 86, 86, 86}));
}

// std::signbit is needed here because -0.0 == 0.0 holds. The trailing null row shows that the
// running total itself became positive, not just the first written row.
TEST(ColumnTransformations, DoubleCumulativeSumWritesAFirstNegativeZeroAsPositive) {
    auto column = rows_of<double>({nan, -0.0, nan});
    ASSERT_EQ(transform_column(column, item_of(aggregation_type::cumulative_sum)), MVL_SUCCESS);
    EXPECT_FALSE(std::signbit(column.values[1]));
    EXPECT_FALSE(std::signbit(column.values[2]));
    // The product has no such starting step, so its first valid value keeps its sign.
    auto product = rows_of<double>({-0.0, nan});
    ASSERT_EQ(transform_column(product, item_of(aggregation_type::cumulative_product)), MVL_SUCCESS);
    EXPECT_TRUE(std::signbit(product.values[0]));
}

}  // namespace
}  // namespace mvl::query
