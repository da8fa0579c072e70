/*
 * Runs short hand-made columns through `call` on the three per-type tables and compares the
 * results with worked-out positions and totals. Position results come back as pointers and are
 * turned into offsets, so picking the wrong one of two equal values shows up as a wrong index. The
 * cases centre on nulls, ties, ranges without a single value, integer wrap-around and operations
 * that a type does not have. The tests share only constants and the read-only tables, so they can
 * run in any order.
 */
#include "persistence/range_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace mvl::kernel {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Being the lowest int64 as well as the null, it also serves as the base for the wrapped sums
// expected below.
constexpr std::int64_t null64 = std::numeric_limits<std::int64_t>::min();

// Both pointers must belong to the same vector, or the subtraction is undefined. A `last` result
// comes out as v.size().
template <class T>
std::ptrdiff_t index(const std::vector<T>& v, const T* p) {
    return p - v.data();
}

TEST(RangeOps, Doubles) {
    // The repeated 1.0 and 5.0 tell first from last: maximum has to stay at index 4 while the
    // pair's high has to reach index 5.
    const std::vector<double> v{3.0, nan, 1.0, 1.0, 5.0, 5.0};
    const auto& ops = double_range_ops;
    const double* f = v.data();
    const double* l = v.data() + v.size();
    EXPECT_EQ(index(v, ops.call<range_op::minimum>(f, l)), 2);
    EXPECT_EQ(index(v, ops.call<range_op::maximum>(f, l)), 4);
    const auto [low, high] = ops.call<range_op::minimum_and_maximum>(f, l);
    EXPECT_EQ(index(v, low), 2);
    EXPECT_EQ(index(v, high), 5);
    // Without the NaN the values are 3, 1, 1, 5, 5: the sum is 15, the product 75, and the squares
    // 9 + 1 + 1 + 25 + 25 give 61.
    EXPECT_EQ(ops.call<range_op::sum>(f, l), 15.0);
    EXPECT_EQ(ops.call<range_op::product>(f, l), 75.0);
    EXPECT_EQ(ops.call<range_op::sum_of_squares>(f, l), 61.0);
    EXPECT_TRUE(ops.call<range_op::has_null>(f, l));
    // Starting at index 2 leaves the only NaN, at index 1, outside the range.
    EXPECT_FALSE(ops.call<range_op::has_null>(f + 2, l));
    EXPECT_EQ(index(v, ops.call<range_op::absolute_minimum>(f, l)), 2);
    EXPECT_EQ(index(v, ops.call<range_op::absolute_maximum>(f, l)), 4);

    // Equal magnitudes with opposite signs: -7.0 and 7.0 tie, so the absolute maximum is index 0,
    // which is also the plain minimum; -0.5 wins over 0.5 only by coming first.
    const std::vector<double> signs{-7.0, 7.0, -0.5, 0.5};
    EXPECT_EQ(index(signs, ops.call<range_op::absolute_maximum>(signs.data(), signs.data() + 4)), 0);
    EXPECT_EQ(index(signs, ops.call<range_op::absolute_minimum>(signs.data(), signs.data() + 4)), 2);
    EXPECT_EQ(index(signs, ops.call<range_op::minimum>(signs.data(), signs.data() + 4)), 0);
}

TEST(RangeOps, MinimumAndMaximumPairs) {
    // Pairs split every way around nulls and ties: first smallest, last largest.
    struct row {
        std::vector<double> values;
        std::ptrdiff_t low, high;
    };
    // In the sixth row 0.0 stands at 2 and 5 and 9.0 at 1, 3 and 6, hence 2 and 6. The first row
    // lets one element be both results, and the falling last row puts high before low.
    const row rows[] = {
        {{2.0}, 0, 0},
        {{2.0, 2.0}, 0, 1},
        {{2.0, 2.0, 2.0}, 0, 2},
        {{nan, 4.0, nan, 1.0, 4.0, nan}, 3, 4},
        {{5.0, 1.0, 5.0, 1.0, 5.0}, 1, 4},
        {{1.0, 9.0, 0.0, 9.0, nan, 0.0, 9.0, nan}, 2, 6},
        {{3.0, 2.0, 1.0}, 2, 0},
    };
    for (const auto& r : rows) {
        const auto [low, high] = double_range_ops.call<range_op::minimum_and_maximum>(
            r.values.data(), r.values.data() + r.values.size());
        EXPECT_EQ(low - r.values.data(), r.low);
        EXPECT_EQ(high - r.values.data(), r.high);
    }
}

TEST(RangeOps, NothingButNulls) {
    const std::vector<double> d{nan, nan};
    const std::vector<std::int64_t> i{null64};
    const std::vector<mvl::timespec> t{mvl::timespec::null()};
    // n = 0 gives an empty range and n = 1 a range holding one null. Returning `first` by mistake
    // would pass the first round but fail the second, where `last` is one further on.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}}) {
        const double* dl = d.data() + n;
        EXPECT_EQ(double_range_ops.call<range_op::minimum>(d.data(), dl), dl);
        EXPECT_EQ(double_range_ops.call<range_op::maximum>(d.data(), dl), dl);
        EXPECT_EQ(double_range_ops.call<range_op::absolute_maximum>(d.data(), dl), dl);
        EXPECT_EQ(double_range_ops.call<range_op::minimum_and_maximum>(d.data(), dl), std::make_pair(dl, dl));
        EXPECT_EQ(double_range_ops.call<range_op::sum>(d.data(), dl), 0.0);
        EXPECT_EQ(double_range_ops.call<range_op::product>(d.data(), dl), 1.0);
        EXPECT_EQ(double_range_ops.call<range_op::sum_of_squares>(d.data(), dl), 0.0);
        const std::int64_t* il = i.data() + n;
        EXPECT_EQ(int64_range_ops.call<range_op::minimum>(i.data(), il), il);
        EXPECT_EQ(int64_range_ops.call<range_op::absolute_minimum>(i.data(), il), il);
        EXPECT_EQ(int64_range_ops.call<range_op::minimum_and_maximum>(i.data(), il), std::make_pair(il, il));
        EXPECT_EQ(int64_range_ops.call<range_op::sum>(i.data(), il), 0);
        const mvl::timespec* tl = t.data() + n;
        EXPECT_EQ(timestamp_range_ops.call<range_op::maximum>(t.data(), tl), tl);
        EXPECT_EQ(timestamp_range_ops.call<range_op::sum>(t.data(), tl), (mvl::timespec{0, 0}));
        EXPECT_EQ(timestamp_range_ops.call<range_op::has_null>(t.data(), tl), n == 1);
    }
}

TEST(RangeOps, Int64SkipsItsNull) {
    const std::vector<std::int64_t> v{null64, 4, -9, null64, 12, -9, 12, null64};
    const auto* f = v.data();
    const auto* l = f + v.size();
    EXPECT_TRUE(int64_range_ops.call<range_op::has_null>(f, l));
    EXPECT_EQ(index(v, int64_range_ops.call<range_op::minimum>(f, l)), 2);
    EXPECT_EQ(index(v, int64_range_ops.call<range_op::maximum>(f, l)), 4);
    EXPECT_EQ(int64_range_ops.call<range_op::minimum_and_maximum>(f, l), std::make_pair(f + 2, f + 6));
    // 4 - 9 + 12 - 9 + 12 = 10, with the three nulls left out.
    EXPECT_EQ(int64_range_ops.call<range_op::sum>(f, l), 10);
    EXPECT_EQ(index(v, int64_range_ops.call<range_op::absolute_minimum>(f, l)), 1);
    EXPECT_EQ(index(v, int64_range_ops.call<range_op::absolute_maximum>(f, l)), 4);
    const std::vector<std::int64_t> wrap{std::numeric_limits<std::int64_t>::max(), 2};
    // INT64_MAX + 2 wraps round to INT64_MIN + 1.
    EXPECT_EQ(int64_range_ops.call<range_op::sum>(wrap.data(), wrap.data() + 2), null64 + 1);
    EXPECT_THROW(int64_range_ops.call<range_op::product>(f, l), std::logic_error);
    // The empty slot throws before an operation is called, so the null pointers are never read.
    EXPECT_THROW(timestamp_range_ops.call<range_op::sum_of_squares>(nullptr, nullptr), std::logic_error);
}

TEST(RangeOps, Timestamps) {
    const mvl::timespec half_null{null64, 0};  // only one field at the minimum: a value
    const std::vector<mvl::timespec> v{
        {5, 900000000}, mvl::timespec::null(), {5, 100}, half_null, {-6, 0}, {7, 0}, {7, 0}};
    const auto* f = v.data();
    const auto* l = f + v.size();
    EXPECT_EQ(index(v, timestamp_range_ops.call<range_op::minimum>(f, l)), 3);
    EXPECT_EQ(index(v, timestamp_range_ops.call<range_op::maximum>(f, l)), 5);
    EXPECT_EQ(timestamp_range_ops.call<range_op::minimum_and_maximum>(f, l), std::make_pair(f + 3, f + 6));
    // Indexes 0 and 2 both have 5 seconds, so the nanoseconds decide: 100 is nearer to zero than
    // 900000000.
    EXPECT_EQ(index(v, timestamp_range_ops.call<range_op::absolute_minimum>(f, l)), 2);
    // INT64_MIN has no positive int64 counterpart, yet half_null must still rank as the largest
    // magnitude.
    EXPECT_EQ(index(v, timestamp_range_ops.call<range_op::absolute_maximum>(f, l)), 3);
    // Seconds wrap: 5 + 5 + INT64_MIN - 6 + 7 + 7; nanoseconds 900000100 stay below a second.
    EXPECT_EQ(timestamp_range_ops.call<range_op::sum>(f, l), (mvl::timespec{null64 + 18, 900000100}));
    const std::vector<mvl::timespec> carry{{1, 600000000}, {2, 700000000}};
    // 600000000 + 700000000 is 1300000000 nanoseconds, so one second carries over: 1 + 2 + 1 = 4,
    // with 300000000 left.
    EXPECT_EQ(timestamp_range_ops.call<range_op::sum>(carry.data(), carry.data() + 2),
              (mvl::timespec{4, 300000000}));
}

}  // namespace
}  // namespace mvl::kernel
