/*
 * Runs the maximum and minimum searches over the same small windows and compares positions rather
 * than values, since only a position tells equal entries and nulls apart. Each case feeds
 * check_searches(), which makes one call per direction.
 */
#include "query/execution/window_extremum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "query/execution/execution_testing.h"

namespace mvl::query {
namespace {

using execution_testing::max64;
using execution_testing::nan;
using execution_testing::null64;

template <class Value>
struct search_case {
    const char* name;
    std::vector<Value> values;
    window_positions window;  // positions into values, oldest first
    std::size_t maximum;      // the index into `window` each search returns
    std::size_t minimum;
};

template <class Value>
void check_searches(const std::vector<search_case<Value>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<const Value> values(c.values);
        // Subtracting begin() turns the iterator into an index into the window: for window {4, 2,
        // 3} the maximum 8 lies at row 3, which gives 2, not 3.
        EXPECT_EQ(find_window_maximum(c.window, values) - c.window.begin(), std::ptrdiff_t(c.maximum));
        EXPECT_EQ(find_window_minimum(c.window, values) - c.window.begin(), std::ptrdiff_t(c.minimum));
    }
}

// A null that is newest starts as the best entry and must give way: {1, 4, nan} gives 1 and 0.
TEST(WindowExtremum, Doubles) {
    check_searches<double>({
        {"equal values around a null", {3, nan, 3}, {0, 1, 2}, 2, 2},
        {"only nulls", {nan, nan}, {0, 1}, 1, 1},
        {"a null newest", {1, 4, nan}, {0, 1, 2}, 1, 0},
        {"equal best values", {5, 5, 1, 1}, {0, 1, 2, 3}, 1, 3},
        {"the range's ends",
         {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
         {0, 1},
         1,
         0},
        {"positions that skip rows", {9, 0, 7, 8, 1}, {4, 2, 3}, 2, 0},
        {"one entry", {nan}, {0}, 0, 0},
    });
}

// null64 + 1 counts as a valid value and is the minimum of its case.
TEST(WindowExtremum, Int64) {
    check_searches<std::int64_t>({
        {"a value between nulls", {null64, 5, null64}, {0, 1, 2}, 1, 1},
        {"only nulls", {null64, null64, null64}, {0, 1, 2}, 2, 2},
        {"signed comparison", {max64, -1, null64 + 1, max64}, {0, 1, 2, 3}, 3, 2},
        {"equal values", {-3, 2, 2, -3}, {0, 1, 2, 3}, 2, 3},
    });
}

// With begin() equal to end() the search returns before it reads a value.
TEST(WindowExtremum, AnEmptyWindowGivesItsEnd) {
    const window_positions none;
    const std::vector<double> values = {1};
    EXPECT_EQ(find_window_maximum(none, std::span<const double>(values)), none.end());
}

}  // namespace
}  // namespace mvl::query
