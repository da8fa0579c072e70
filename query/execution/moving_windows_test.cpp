/*
 * Runs the moving-window kernels over small columns with hand-computed results, then over random
 * columns whose results are compared with reference implementations from execution_testing. The
 * tables and the random columns enter through apply_window_function(), so argument validation and
 * the choice of kernel are exercised along with the arithmetic; the tie cases call the kernels
 * directly. The kernels overwrite their column, so each run gets a freshly built column or a copy.
 * The time arithmetic under the duration windows, calendar_seconds(), reach_of() and
 * left_window(), also has direct checks at its limits.
 */
#include "query/execution/moving_windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "query/execution/execution_testing.h"

namespace mvl::query {
namespace {

using execution_testing::item_of;
using execution_testing::max64;
using execution_testing::naive_window;
using execution_testing::nan;
using execution_testing::null64;
using execution_testing::reference_window;
using execution_testing::rows_of;
using execution_testing::same_values;
using execution_testing::searched_window_extremes;
using execution_testing::seconds_window;
using execution_testing::window_operation;

// Splits milliseconds into whole seconds and the rest in nanoseconds: 1600 gives {1, 600'000'000}.
// Pass no negative count: -500 would give {0, -500'000'000}, outside the normal form.
constexpr timespec at_ms(std::int64_t ms) {
    return {ms / 1000, (ms % 1000) * 1'000'000};
}

template <class Value>
struct window_case {
    const char* name;
    aggregation_type kind;
    // A std::int64_t is a count of samples and a time::duration a span of time. The alternative
    // held picks the kernel family, so a bare int literal would not do for a count.
    request_argument window;
    std::vector<Value> input;
    std::vector<Value> expected;
    std::vector<timespec> times = {};  // one second apart when empty
};

// Compares through same_values() because a NaN, the null of a double column, is unequal to itself
// and would fail a plain vector comparison. Expectations rather than assertions let the remaining
// cases run after a mismatch.
template <class Value>
void check_windows(const std::vector<window_case<Value>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto column = rows_of(c.input, c.times);
        EXPECT_EQ(apply_window_function(column, item_of(c.kind, {c.window})), MVL_SUCCESS);
        EXPECT_TRUE(same_values(column.values, c.expected));
    }
}

TEST(MovingWindows, DoubleKernels) {
    using enum aggregation_type;
    // Puts a row exactly on the edge of a 1 s window: at 1000 ms the row of 0 ms has 0 + 1 s <= 1
    // s and is gone, so the last sum is 2 + 3 = 5, not 6.
    const std::vector<timespec> half_seconds = {at_ms(0), at_ms(500), at_ms(1000)};
    // The gaps let a window run out of valid rows. In the sum over nulls, the 2 at 500 ms still
    // counts at 1000 ms but has left at 1600 ms, so that row keeps its null.
    const std::vector<timespec> uneven = {at_ms(0), at_ms(500), at_ms(1000), at_ms(1600), at_ms(2500)};
    // The count -1 is read as unsigned, 2^64 - 1, so no row ever leaves. The day and month cases
    // place one row just before the full span, where row 0 still counts (1 + 2 = 3), and one
    // exactly on it, where row 0 has left (2 + 3 = 5).
    check_windows<double>({
        {"average of 2", moving_average, std::int64_t{2}, {nan, 1, 3, nan, nan}, {nan, 1, 2, 3, nan}},
        {"sum of 2", moving_sum, std::int64_t{2}, {nan, 1, 3, nan, nan}, {nan, 1, 4, 3, nan}},
        {"max of 3", moving_max, std::int64_t{3}, {nan, nan, 5, 1, 2, 0}, {nan, nan, 5, 5, 5, 2}},
        {"min of 2", moving_min, std::int64_t{2}, {3, 1, 2, 5, nan, nan}, {3, 1, 1, 2, 5, nan}},
        {"a window longer than the column", moving_sum, std::int64_t{-1}, {1, nan, 2, 4}, {1, 1, 3, 7}},
        {"one value", moving_max, std::int64_t{3}, {nan}, {nan}},
        {"sum of 1 s", moving_sum, seconds_window(1), {1, 2, 3}, {1, 3, 5}, half_seconds},
        {"average of 1 s", moving_average, seconds_window(1), {1, 2, 3}, {1, 1.5, 2.5}, half_seconds},
        {"sum of 1 s over nulls",
         moving_sum,
         seconds_window(1),
         {nan, 2, nan, nan, 4},
         {nan, 2, 2, nan, 4},
         uneven},
        {"max of 1 s", moving_max, seconds_window(1), {5, 1, 2, nan, nan}, {5, 5, 2, 2, nan}, uneven},
        {"min of 1 s", moving_min, seconds_window(1), {1, 5, 2, nan, 7}, {1, 1, 2, 2, 7}, uneven},
        {"a day",
         moving_sum,
         time::duration{0, 0, 1, 0, 0},
         {1, 2, 3},
         {1, 3, 5},
         {{0, 0}, {86'399, 999'999'999}, {86'400, 0}}},
        {"a month",
         moving_sum,
         time::duration{0, 1, 0, 0, 0},
         {1, 2, 3},
         {1, 3, 5},
         {{0, 0}, {48'699 * 54 - 1, 0}, {48'699 * 54, 0}}},
        {"one nanosecond", moving_sum, time::duration{0, 0, 0, 0, 1}, {1, 2, 3}, {1, 2, 3}},
    });
}

TEST(MovingWindows, Int64Kernels) {
    using enum aggregation_type;
    // Truncation differs from flooring on negative totals: (-3 + 0) / 2 gives -1, not -2. In the
    // wrapping case max64 + 2 lands on null64 + 1, and subtracting max64 when it leaves wraps back
    // to exactly 2, so an overflow does not spoil later rows.
    check_windows<std::int64_t>({
        {"min over a window of nulls",
         moving_min,
         std::int64_t{2},
         {5, null64, null64, null64, 3},
         {5, 5, null64, null64, 3}},
        {"max over a window of nulls",
         moving_max,
         seconds_window(1),
         {null64, 5, null64, null64},
         {null64, 5, null64, null64}},
        {"the mean truncates toward zero", moving_average, std::int64_t{2}, {-3, 0, 7, -8}, {-3, -1, 3, 0}},
        {"the duration mean truncates toward zero",
         moving_average,
         seconds_window(2),
         {-3, 0, 7},
         {-3, -1, 3}},
        {"sums wrap", moving_sum, std::int64_t{2}, {max64, 2, null64, 1}, {max64, null64 + 1, 2, 1}},
        {"the extremes hold the range's ends",
         moving_max,
         std::int64_t{2},
         {max64, null64 + 1, max64, 0},
         {max64, max64, max64, max64}},
    });
}

// Equal values: the extreme taken first stays while it is in the window, then the newest of the
// best takes over; only the sign of zero shows which one a row received.
TEST(MovingWindows, ExtremeTiesKeepTheOneTakenThenTheNewest) {
    // The values differ in the sign of zero alone, so neither is strictly better than the other.
    // `lowest` has the signs swapped, which makes its expected signs the exact opposite.
    auto samples = rows_of<double>({0.0, -0.0, 0.0, -0.0, -0.0});
    moving_max(samples, 2);
    auto timed = rows_of<double>({0.0, -0.0, 0.0, -0.0, -0.0});
    moving_max(timed, seconds_window(2));
    auto lowest = rows_of<double>({-0.0, 0.0, -0.0, 0.0, 0.0});
    moving_min(lowest, 2);
    // For the maximum, row 1 keeps the 0.0 of row 0. At row 2 that one leaves and the newest, row
    // 2's own 0.0, takes over instead of the -0.0 of row 1. Row 3 keeps it, and at row 4 it leaves
    // in favour of -0.0.
    const std::vector<bool> negative = {false, false, false, false, true};
    for (std::size_t i = 0; i < negative.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::signbit(samples.values[i]), negative[i]);
        EXPECT_EQ(std::signbit(timed.values[i]), negative[i]);
        EXPECT_EQ(std::signbit(lowest.values[i]), !negative[i]);
    }
}

TEST(MovingWindows, ExponentialMovingAverage) {
    using enum aggregation_type;
    // With N = 3 alpha is 2 / 4, so 2 followed by 4 gives 3, and the null between them receives
    // the unchanged average 2. With N = 1 alpha is 1 and the average is simply the latest valid
    // value.
    check_windows<double>({
        {"alpha 1/2", exponential_moving_average, std::int64_t{3}, {nan, 2, nan, 4}, {nan, 2, 2, 3}},
        {"alpha 1 fills the nulls",
         exponential_moving_average,
         std::int64_t{1},
         {nan, 1, nan, 5, nan, -2},
         {nan, 1, 1, 5, 5, -2}},
        {"only nulls", exponential_moving_average, std::int64_t{4}, {nan, nan}, {nan, nan}},
    });
    // From 2^53 on, doubles no longer hold every integer: 2^53 + 1 becomes 2^53, and 2^60 + 1
    // becomes 2^60.
    constexpr std::int64_t p53 = std::int64_t{1} << 53;
    constexpr std::int64_t p60 = std::int64_t{1} << 60;
    // The average stays a double between rows and only the stored value is truncated: 10 and 15
    // give 12.5, stored as 12, then -20 gives -3.75, stored as -3. Carrying on from 12 would have
    // given -4. max64 becomes 2^63 as a double, outside the range, hence the null.
    check_windows<std::int64_t>({
        {"alpha 1 rounds through double",
         exponential_moving_average,
         std::int64_t{1},
         {null64, p53 + 1, null64, -(p60 + 1), 7},
         {null64, p53, p53, -p60, 7}},
        {"alpha 1/2 truncates",
         exponential_moving_average,
         std::int64_t{3},
         {10, null64, 15, -20},
         {10, 10, 12, -3}},
        {"the largest value has no int64 image",
         exponential_moving_average,
         std::int64_t{1},
         {max64, 1},
         {null64, 1}},
    });
}

TEST(MovingWindows, RefusedWindowsLeaveTheColumn) {
    using enum aggregation_type;
    struct refusal {
        const char* name;
        aggregation_type kind;
        request_arguments arguments;
        mvl_error_t status;
    };
    // The calendar and clock parts are judged separately, so a positive total does not excuse a
    // negative part: a month less one second is refused, and so is a year less 13 months plus 5 s.
    // The most negative year count times 584,388 is a multiple of 2^32, so wrapping 32-bit
    // arithmetic would see 0 and accept it.
    const refusal refusals[] = {
        {"no samples", moving_average, {std::int64_t{0}}, MVL_E_INVALID_ARGUMENT},
        {"no samples for the exponential average",
         exponential_moving_average,
         {std::int64_t{0}},
         MVL_E_INVALID_ARGUMENT},
        {"an all-zero duration", moving_sum, {time::duration{}}, MVL_E_INVALID_ARGUMENT},
        {"a month less a second", moving_max, {time::duration{0, 1, 0, -1, 0}}, MVL_E_INVALID_ARGUMENT},
        {"a negative calendar part", moving_min, {time::duration{1, -13, 0, 5, 0}}, MVL_E_INVALID_ARGUMENT},
        {"the most negative years",
         moving_min,
         {time::duration{std::numeric_limits<std::int32_t>::min(), 0, 0, 0, 0}},
         MVL_E_INVALID_ARGUMENT},
        {"a negative nanosecond", moving_sum, {time::duration{0, 0, 1, 0, -1}}, MVL_E_INVALID_ARGUMENT},
        {"a text window", moving_average, {std::string("1s")}, MVL_E_INTERNAL_LOCAL},
        {"the exponential average over a duration",
         exponential_moving_average,
         {seconds_window(1)},
         MVL_E_INTERNAL_LOCAL},
        {"a kind without a sample kernel", cumulative_sum, {std::int64_t{2}}, MVL_E_INTERNAL_LOCAL},
        {"a kind without a duration kernel", slope, {seconds_window(1)}, MVL_E_INTERNAL_LOCAL},
        {"no argument", moving_sum, {}, MVL_E_INTERNAL_LOCAL},
        {"two arguments", moving_sum, {std::int64_t{2}, std::int64_t{2}}, MVL_E_INTERNAL_LOCAL},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        // The column must have rows: over an empty one a valid window returns success before the
        // kind is looked at, and the unsupported kinds would go unnoticed.
        auto real = rows_of<double>({1, nan, 3});
        EXPECT_EQ(apply_window_function(real, item_of(r.kind, r.arguments)), r.status);
        EXPECT_TRUE(same_values(real.values, {1, nan, 3}));
        auto integer = rows_of<std::int64_t>({1, null64, 3});
        EXPECT_EQ(apply_window_function(integer, item_of(r.kind, r.arguments)), r.status);
        // The integer null is an ordinary value equal to itself, so plain vector equality works
        // here.
        EXPECT_EQ(integer.values, (std::vector<std::int64_t>{1, null64, 3}));
    }
}

TEST(MovingWindows, ValidWindowsOverAnEmptyColumnChangeNothing) {
    using enum aggregation_type;
    const request_argument windows[] = {std::int64_t{1}, std::int64_t{1000}, time::duration{0, 0, 3, 0, 0},
                                        time::duration{0, 0, 0, 0, 1}, time::duration{2, 0, 0, 0, 0}};
    for (const aggregation_type kind : {moving_average, moving_sum, moving_min, moving_max}) {
        for (const request_argument& window : windows) {
            SCOPED_TRACE(::testing::Message() << int(kind) << " window " << window.index());
            double_rows real;
            EXPECT_EQ(apply_window_function(real, item_of(kind, {window})), MVL_SUCCESS);
            EXPECT_TRUE(real.values.empty() && real.times.empty());
            int64_rows integer;
            EXPECT_EQ(apply_window_function(integer, item_of(kind, {window})), MVL_SUCCESS);
            EXPECT_TRUE(integer.values.empty() && integer.times.empty());
        }
    }
    double_rows real;
    EXPECT_EQ(apply_window_function(real, item_of(exponential_moving_average, {std::int64_t{3}})),
              MVL_SUCCESS);
    // The window is validated before the column is found empty, so a zero count or an all-zero
    // duration is refused even with no rows.
    EXPECT_EQ(apply_window_function(real, item_of(moving_sum, {std::int64_t{0}})), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(apply_window_function(real, item_of(moving_sum, {time::duration{}})), MVL_E_INVALID_ARGUMENT);
}

// Calendar counts near the 32-bit limits: computed wide, so that a long window is a long window
// (and the undefined-behaviour sanitizer sees no overflow).
TEST(MovingWindows, LongCalendarWindows) {
    constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
    // About 6.8 x 10^16 seconds, far past 32 bits but well within 64.
    EXPECT_EQ(calendar_seconds({most, 0, 0, 0, 0}), std::int64_t{most} * 584'388 * 54);
    EXPECT_EQ(calendar_seconds({0, most, most, 0, 0}),
              (std::int64_t{most} * 48'699 + std::int64_t{most} * 1600) * 54);
    struct long_window {
        time::duration span;
        std::vector<std::int64_t> sums;
    };
    // The rows lie 10^9 s apart, so a reach beyond 2 x 10^9 s keeps all three and the sums run 1,
    // 3, 6. In the last case the reach wraps to a large negative number and every earlier row has
    // left; a row is added after the leavers are dropped, so each still receives its own value.
    const long_window windows[] = {
        {{most, 0, 0, 0, 0}, {1, 3, 6}},
        {{0, 0, 2'000'000, 0, 0}, {1, 3, 6}},  // 3.2e9 day units: past 32 bits
        {{most, most, most, 0, 0}, {1, 3, 6}},
        // Past 64 bits the reach wraps, as the arithmetic of time points does: a window of no row.
        {{most, 0, 0, max64, 999'999'999}, {1, 2, 3}},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.span.days);
        auto column = rows_of<std::int64_t>({1, 2, 3}, {{0, 0}, {1'000'000'000, 0}, {2'000'000'000, 0}});
        ASSERT_EQ(apply_window_function(column, item_of(aggregation_type::moving_sum, {w.span})),
                  MVL_SUCCESS);
        EXPECT_EQ(column.values, w.sums);
    }
}

TEST(MovingWindows, ReachOfADuration) {
    struct reach_case {
        time::duration d;
        std::int64_t seconds;
        std::int64_t nanoseconds;
    };
    // Nanoseconds are split by floor division, so 1 s and -1 ns become 0 s and 999'999'999 ns.
    // Mixed calendar signs are summed in units first: 48,699 - 48,000 = 699 units, or 37,746 s.
    // One second past max64 wraps to null64.
    const reach_case cases[] = {
        {{0, 0, 0, 1, 0}, 1, 0},
        {{0, 0, 0, 1, -1}, 0, 999'999'999},
        {{0, 0, 0, 0, 2'500'000'000}, 2, 500'000'000},
        {{0, 0, 1, 0, 0}, 86'400, 0},
        {{1, 0, 0, 0, 0}, 31'556'952, 0},
        {{0, 1, -30, 0, 0}, (48'699 - 30 * 1600) * 54, 0},
        {{0, 0, 0, max64, 1'000'000'000}, null64, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const window_reach r = reach_of(c.d);
        EXPECT_EQ(r.seconds, c.seconds);
        EXPECT_EQ(r.nanoseconds, c.nanoseconds);
    }
    const window_reach half = reach_of(seconds_window(0, 500'000'000));
    // 600 ms + 500 ms = 1100 ms, and reaching `now` exactly counts as having left.
    EXPECT_TRUE(left_window(at_ms(600), half, at_ms(1100)));
    EXPECT_FALSE(left_window(at_ms(600), half, at_ms(1099)));
    // Seconds decide before nanoseconds: 1.1 s is before 2 s although its nanosecond part is
    // larger. The next check needs the carry: 600 + 500 million nanoseconds must become {1,
    // 100'000'000}, one nanosecond past `now`, for the row to stay.
    EXPECT_TRUE(left_window(at_ms(600), half, {2, 0}));
    EXPECT_FALSE(left_window({0, 600'000'000}, half, {1, 99'999'999}));
}

// Random columns with nulls, ties and the range's ends: every kernel against the naive reference
// and the extremes, to the bit, against the full window search.
template <class Value>
Value random_value(std::mt19937_64& random) {
    const auto roll = random() % 20;
    if constexpr (std::is_same_v<Value, double>) {
        if (roll < 4) return nan;
        if (roll == 4) return -0.0;
        // Quarters from -10 to 10 are exact in binary, so the kernel's running total gains no
        // rounding error against a sum taken afresh. The small set of values makes ties frequent.
        // The cast comes before the subtraction, since unsigned arithmetic would wrap below zero.
        return static_cast<double>(static_cast<std::int64_t>(random() % 81) - 40) / 4;
    } else {
        if (roll < 3) return null64;
        if (roll == 3) return max64;
        if (roll == 4) return null64 + 1;
        // Any 64-bit pattern, so that sums overflow and must wrap.
        if (roll == 5) return static_cast<std::int64_t>(random());
        return static_cast<std::int64_t>(random() % 41) - 20;
    }
}

template <class Value>
column_rows<Value> random_column(std::mt19937_64& random, std::size_t rows) {
    column_rows<Value> column;
    std::int64_t ms = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        // Steps of 0 to 1500 ms keep the times ascending, as the duration kernels require, and in
        // multiples of 250 ms, so rows often fall exactly on the edge of the 500 ms, 1 s and 3.25
        // s windows.
        ms += static_cast<std::int64_t>(random() % 7) * 250;  // equal times now and then
        column.times.push_back(at_ms(ms));
        column.values.push_back(random_value<Value>(random));
    }
    return column;
}

template <class Value>
void check_against_references(std::uint64_t seed) {
    // A fixed seed gives the same columns on every run, so a failure can be repeated.
    std::mt19937_64 random(seed);
    // From a window of the row alone to windows longer than the 300-row columns. The largest count
    // turns into -1 in the request and is read back as unsigned.
    const std::uint64_t counts[] = {1, 2, 3, 7, 64, 1000, std::numeric_limits<std::uint64_t>::max()};
    // One nanosecond holds only rows of the same time; a day outlasts the whole column, which
    // spans at most 300 x 1.5 s = 450 s.
    const time::duration spans[] = {seconds_window(0, 1), seconds_window(0, 500'000'000), seconds_window(1),
                                    seconds_window(3, 250'000'000), time::duration{0, 0, 1, 0, 0}};
    std::vector<std::pair<request_argument, reference_window>> windows;
    for (std::uint64_t n : counts)
        windows.emplace_back(static_cast<std::int64_t>(n), reference_window::of_samples(n));
    for (const auto& d : spans) windows.emplace_back(d, reference_window::of_duration(d));
    const std::pair<aggregation_type, window_operation> kinds[] = {
        {aggregation_type::moving_average, window_operation::average},
        {aggregation_type::moving_sum, window_operation::sum},
        {aggregation_type::moving_max, window_operation::maximum},
        {aggregation_type::moving_min, window_operation::minimum}};
    for (int round = 0; round < 4; ++round) {
        // The first round uses two rows, the shortest column the extreme kernels work on; they
        // return at once below that.
        const auto column = random_column<Value>(random, round == 0 ? 2 : 300);
        for (const auto& [argument, reference] : windows) {
            for (const auto& [kind, operation] : kinds) {
                SCOPED_TRACE(::testing::Message()
                             << "round " << round << " kind " << int(kind) << " samples " << reference.samples
                             << " reach " << std::int64_t(reference.reach_ns));
                // The references need the input as it was, so the kernel overwrites a copy.
                auto got = column;
                ASSERT_EQ(apply_window_function(got, item_of(kind, {argument})), MVL_SUCCESS);
                const auto naive = naive_window(column, reference, operation);
                ASSERT_TRUE(same_values(got.values, naive));
                if (operation == window_operation::maximum) {
                    const auto searched = searched_window_extremes<extremum_kind::maximum>(column, reference);
                    // Comparing to the bit tells 0.0 from -0.0, and so shows whether the tie rule
                    // picked the same row as the full search.
                    ASSERT_TRUE(same_values(got.values, searched, true));
                }
                if (operation == window_operation::minimum) {
                    const auto searched = searched_window_extremes<extremum_kind::minimum>(column, reference);
                    ASSERT_TRUE(same_values(got.values, searched, true));
                }
            }
        }
    }
}

TEST(MovingWindows, DoubleKernelsAgreeWithTheReferences) {
    check_against_references<double>(52);
}
TEST(MovingWindows, Int64KernelsAgreeWithTheReferences) {
    check_against_references<std::int64_t>(5252);
}

}  // namespace
}  // namespace mvl::query
