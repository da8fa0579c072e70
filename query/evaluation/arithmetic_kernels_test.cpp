/*
 * Compares the arithmetic operators with a second implementation that reaches the same results by
 * other means. For a pair of element types, check_pair draws random rows, evaluates them through
 * the operator's dispatcher in each shape that has a column, and hands the result to expect_rows
 * beside the reference values. check_numbers lists the pairs of number types, and the time point
 * test names its own. The last test calls the named kernels directly on fixed values. Within a
 * random test all draws share one engine, so the order of the checks decides the data.
 */
#include "query/evaluation/arithmetic_kernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "query/evaluation/arithmetic_testing.h"
#include "query/evaluation/evaluation_testing.h"

namespace mvl::query {
namespace {

namespace vi = value_index;
using testing::int64_min;
using ts = mvl::timespec;

constexpr std::int64_t giga = 1'000'000'000;

// The element rules written out a second way: integers through 128 bits and their low 64,
// doubles by the IEEE operators and std::remainder, time points by the landed steps.
std::int64_t low64(__int128 x) {
    // Goes through unsigned types, where narrowing drops the high bits: 2^63 comes out as
    // int64_min, just as a wrapping 64-bit operation would give it.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<unsigned __int128>(x)));
}

double reference_double(bool b) {
    return b ? 1.0 : 0.0;
}
// Rounds above 2^53: 2^53 + 1 becomes 2^53.
double reference_double(std::int64_t x) {
    return static_cast<double>(x);
}
double reference_double(double x) {
    return x;
}

// The whole number a time point is multiplied by. A double is cut toward zero, so -2.5 counts as
// -2.
std::int64_t reference_factor(double d) {
    // The cast below is undefined for NaN and for values outside int64, so these give int64_min
    // first. The bounds differ because -2^63 fits in an int64 and 2^63 does not.
    if (std::isnan(d) || d >= 0x1p63 || d < -0x1p63) return int64_min;
    return static_cast<std::int64_t>(std::trunc(d));
}
std::int64_t reference_factor(std::int64_t k) {
    return k;
}
std::int64_t reference_factor(bool b) {
    return b;
}

// The result expected where a double rule has no number to give: a zero divisor between two
// doubles, or a modulus by zero.
const double quiet_nan = std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});

// Picks the rule from the operand types at compile time, and the result type follows from the
// branch taken. The branch order matters: time points are handled before doubles, so a time point
// times a double is not treated as double arithmetic.
template <class Op, class A, class B>
auto reference(const A& a, const B& b) {
    if constexpr (std::is_same_v<A, ts> && std::is_same_v<B, ts>) {
        // The result is null when the right time point has int64_min nanoseconds. Minus adds a
        // second case, because it turns the right seconds into nanoseconds: 2^54 seconds times
        // 10^9 keeps exactly 2^63 in its low 64 bits, which is int64_min.
        const bool undefined =
            b.nanoseconds == int64_min ||
            (std::is_same_v<Op, minus> && low64(static_cast<__int128>(b.seconds) * giga) == int64_min);
        if (undefined) return ts::null();
        if constexpr (std::is_same_v<Op, plus>) {
            ts t{low64(static_cast<__int128>(a.seconds) + b.seconds), a.nanoseconds};
            t.add_nanoseconds(b.nanoseconds);
            return t;
        } else {
            // Unlike plus, which adds whole seconds directly, minus takes away the nanoseconds and
            // then the seconds as a nanosecond count. That count wraps once the seconds pass about
            // 9.2 billion, and the reference wraps with it.
            ts t = a;
            t.subtract_nanoseconds(b.nanoseconds);
            t.subtract_nanoseconds(low64(static_cast<__int128>(b.seconds) * giga));
            return t;
        }
    } else if constexpr (std::is_same_v<A, ts>) {
        const std::int64_t k = reference_factor(b);
        // Whole seconds in the nanosecond product move to the seconds: {1, 600'000'000} times 3
        // gives p = 1,800,000,000 and so {4, 800'000'000}. Division and remainder cut toward zero,
        // so times -1 gives {-1, -600'000'000}, with negative nanoseconds.
        const std::int64_t p = low64(static_cast<__int128>(a.nanoseconds) * k);
        return ts{low64(static_cast<__int128>(a.seconds) * k + p / giga), p % giga};
    } else if constexpr (std::is_same_v<A, double> || std::is_same_v<B, double>) {
        const double x = reference_double(a), y = reference_double(b);
        constexpr bool both = std::is_same_v<A, double> && std::is_same_v<B, double>;
        if constexpr (std::is_same_v<Op, plus>) return x + y;
        if constexpr (std::is_same_v<Op, minus>) return x - y;
        if constexpr (std::is_same_v<Op, times>) return x * y;
        // Only two doubles turn a zero divisor into NaN. With an int64 or bool on one side the
        // IEEE quotient stands, so int64 5 / 0.0 is infinity while 5.0 / 0.0 is NaN.
        if constexpr (std::is_same_v<Op, divide>) return both && y == 0.0 ? quiet_nan : x / y;
        // std::remainder rounds the quotient to the nearest integer, so 5.0 and 3.0 give -1, where
        // fmod would give 2.
        if constexpr (std::is_same_v<Op, modulus>) return y == 0.0 ? quiet_nan : std::remainder(x, y);
    } else {
        const __int128 x = a, y = b;
        if constexpr (std::is_same_v<Op, plus>) return low64(x + y);
        if constexpr (std::is_same_v<Op, minus>) return low64(x - y);
        if constexpr (std::is_same_v<Op, times>) return low64(x * y);
        // In 128 bits int64_min / -1 is a plain 2^63, which low64 wraps back to int64_min; in 64
        // bits it would overflow. A zero divisor is answered before the division, with int64_min.
        if constexpr (std::is_same_v<Op, divide>) return y == 0 ? int64_min : low64(x / y);
        if constexpr (std::is_same_v<Op, modulus>) return y == 0 ? int64_min : low64(x % y);
    }
}

// Random rows with the values where the rules turn: the helpers' specials and a few more.
template <class T>
std::vector<T> random_rows(std::size_t n, std::mt19937_64& rng) {
    if constexpr (std::is_same_v<T, std::int64_t>) {
        auto rows = testing::random_int64s(n, rng);
        // 2^53 + 1 has no exact double, so it shows where a mixed pair converts its int64 operand.
        // About one row in five is replaced from this list.
        const std::int64_t more[] = {(std::int64_t{1} << 53) + 1, 2, -2, 3, 1'000'000'000};
        for (auto& x : rows)
            if (rng() % 5 == 0) x = more[rng() % 5];
        return rows;
    } else if constexpr (std::is_same_v<T, double>) {
        auto rows = testing::random_doubles(n, rng);
        const double more[] = {-std::numeric_limits<double>::infinity(), 2.5, -0.0, 0x1p63,
                               9007199254740993.0};
        for (auto& x : rows)
            if (rng() % 5 == 0) x = more[rng() % 5];
        return rows;
    } else {
        auto rows = testing::random_timespecs(n, rng);
        const ts more[] = {{-86'400, 0}, {-1, 999'999'999}, {0, int64_min}, {1, 0}};
        for (auto& t : rows)
            if (rng() % 5 == 0) t = more[rng() % 4];
        return rows;
    }
}

// bool is drawn here because random_rows has no branch for it and would treat it as a time point.
template <class T>
T random_one(std::mt19937_64& rng) {
    if constexpr (std::is_same_v<T, bool>)
        return rng() % 2 == 0;
    else
        return random_rows<T>(1, rng)[0];
}

// The span form only points into rows, so the caller must keep the vector alive until the result
// has been checked.
template <class T>
condition_value as_column(const std::vector<T>& rows, bool owning) {
    if (owning) return condition_value(rows);
    return condition_value(std::span<const T>(rows));
}

template <class R>
void expect_rows(const condition_value& got, const std::vector<R>& expected, const char* shape) {
    // Asks for the owning vector of exactly R, so a result that is a span, a single value or a
    // column of another element fails here. The ASSERTs leave only this helper, and the caller
    // goes on with its next shape.
    const auto* column = std::get_if<std::vector<R>>(&got);
    ASSERT_NE(column, nullptr) << shape << ": alternative " << got.index();
    ASSERT_EQ(column->size(), expected.size()) << shape;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(testing::same_element((*column)[i], expected[i])) << shape << " row " << i;
}

// Every shape of the pair (A, B) where it has columns: column and value, value and column,
// column and column, each column owning and as a span, against the reference row by row.
template <class Op, class A, class B>
void check_pair(std::mt19937_64& rng) {
    SCOPED_TRACE(std::string(typeid(Op).name()) + " " + typeid(A).name() + " " + typeid(B).name());
    const condition_dispatcher dispatch = dispatcher_for<Op>();
    using R = decltype(reference<Op>(std::declval<A>(), std::declval<B>()));
    for (const std::size_t n : testing::edge_row_counts) {
        SCOPED_TRACE(n);
        for (const bool owning : {true, false}) {
            // bool is tried only as a single value, so a pair with bool on the left skips both
            // shapes that need a left column.
            if constexpr (!std::is_same_v<A, bool>) {
                const auto left = random_rows<A>(n, rng);
                const B b = random_one<B>(rng);
                std::vector<R> expected;
                for (const A& a : left) expected.push_back(reference<Op>(a, b));
                expect_rows(testing::evaluate_binary(dispatch, as_column(left, owning), condition_value(b)),
                            expected, "column and value");
                if constexpr (!std::is_same_v<B, bool>) {
                    // The extra right row must not show: the result is expected to have n rows, as
                    // many as the left. The right column takes the opposite form to the left, so
                    // an owning column always meets a span here.
                    const auto right = random_rows<B>(n + 1, rng);  // a longer right column is fine
                    expected.clear();
                    for (std::size_t i = 0; i < n; ++i) expected.push_back(reference<Op>(left[i], right[i]));
                    expect_rows(testing::evaluate_binary(dispatch, as_column(left, owning),
                                                         as_column(right, !owning)),
                                expected, "column and column");
                }
            }
            if constexpr (!std::is_same_v<B, bool>) {
                const A a = random_one<A>(rng);
                const auto right = random_rows<B>(n, rng);
                std::vector<R> expected;
                for (const B& b : right) expected.push_back(reference<Op>(a, b));
                expect_rows(testing::evaluate_binary(dispatch, condition_value(a), as_column(right, owning)),
                            expected, "value and column");
            }
        }
    }
}

template <class Op>
void check_numbers(std::mt19937_64& rng) {
    using I = std::int64_t;
    check_pair<Op, I, I>(rng);
    check_pair<Op, I, bool>(rng);
    check_pair<Op, bool, I>(rng);
    check_pair<Op, double, double>(rng);
    // For modulus the four pairs that mix double with int64 or bool are left out. bool with bool
    // appears for no operator, since check_pair would find no column shape to try.
    if constexpr (!std::is_same_v<Op, modulus>) {
        check_pair<Op, double, I>(rng);
        check_pair<Op, I, double>(rng);
        check_pair<Op, double, bool>(rng);
        check_pair<Op, bool, double>(rng);
    }
}

TEST(ArithmeticKernels, NumbersAgainstTheReference) {
    std::mt19937_64 rng(64);
    check_numbers<plus>(rng);
    check_numbers<minus>(rng);
    check_numbers<times>(rng);
    check_numbers<divide>(rng);
    check_numbers<modulus>(rng);
}

TEST(ArithmeticKernels, TimePointsAgainstTheReference) {
    std::mt19937_64 rng(65);
    check_pair<plus, ts, ts>(rng);
    check_pair<minus, ts, ts>(rng);
    // The time point is on the left in each product, and the factor is an int64, a double or a
    // bool, one for each overload of reference_factor.
    check_pair<times, ts, std::int64_t>(rng);
    check_pair<times, ts, double>(rng);
    check_pair<times, ts, bool>(rng);
}

// Calls the kernels without the dispatcher, on values whose results can be worked out by hand. The
// slot is emptied between calls so that no result can be mistaken for the one before.
TEST(ArithmeticKernels, NamedMembersAreTheFamily) {
    const std::vector<double> d = {1.5, std::nan(""), -0.0};
    const std::vector<std::int64_t> i = {int64_min, 7, -7, 0};
    value_slot out;
    kernels::plus_double_col_double(out, d.data(), d.size(), 1.0);
    expect_rows(*out, std::vector<double>{2.5, std::nan("") + 1.0, 1.0}, "plus");
    out.reset();
    kernels::times_int64_col_int64(out, i.data(), i.size(), -1);
    // Negating int64_min gives 2^63, which wraps back to int64_min; the divide by -1 below expects
    // the same.
    expect_rows(*out, std::vector<std::int64_t>{int64_min, -7, 7, 0}, "times");
    out.reset();
    kernels::divide_int64_col_int64(out, i.data(), i.size(), -1);
    expect_rows(*out, std::vector<std::int64_t>{int64_min, -7, 7, 0}, "divide");
    out.reset();
    kernels::divide_int64_col_int64(out, i.data(), i.size(), 0);
    expect_rows(*out, std::vector<std::int64_t>(4, int64_min), "divide by zero");
}

}  // namespace
}  // namespace mvl::query
