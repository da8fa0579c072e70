/*
 * Checks the kernels that turn a whole column into truth bits, negate it or cast time points to
 * integer counts, comparing each result with a scalar rule written out here. A kernel is given a
 * value_slot, a pointer to the rows and their count, and leaves its result in the slot. The tests
 * read it back through the alternative they expect, so a result of another type fails as well.
 * Rows come from constant-seeded engines at the lengths in edge_row_counts, while short literal
 * vectors pin down nulls, zeros and an unknown unit.
 */
#include "query/evaluation/column_kernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "client/api.h"
#include "query/evaluation/condition_evaluator.h"
#include "query/evaluation/evaluation_testing.h"
#include "query/evaluation/unary_operators.h"

namespace mvl::query {
namespace {

using testing::bits_of;
using testing::edge_row_counts;

using testing::int64_min;

// The reference rules, written out here rather than taken from the code under test.
bool reference_truth(std::int64_t x) {
    // The null integer counts as false beside zero; other negatives are true, so -1 gives true.
    return !(x == 0 || x == int64_min);
}
bool reference_truth(double x) {
    // NaN needs its own test because it compares unequal to 0.0 and would pass as true; -0.0
    // equals 0.0 and needs none.
    return !(std::isnan(x) || x == 0.0);
}
bool reference_truth(const mvl::timespec& t) {
    // Both fields have to match: {0, 1} and {int64_min, 0} are true although one field of each
    // looks like zero or null.
    return !((t.seconds == 0 && t.nanoseconds == 0) ||
             (t.seconds == int64_min && t.nanoseconds == int64_min));
}
bool reference_truth(const std::string& s) {
    return s.size() > 0;
}

template <class T>
std::vector<bool> reference_bits(const std::vector<T>& rows) {
    std::vector<bool> out;
    for (const T& r : rows) out.push_back(reference_truth(r));
    return out;
}

template <class T, class Kernel>
void check_truth_kernel(Kernel kernel, const std::vector<T>& rows) {
    value_slot out;
    kernel(out, rows.data(), rows.size());
    // A fatal assertion returns from this helper alone, before the empty slot is dereferenced; the
    // caller's loop goes on with the next kernel.
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(bits_of(testing::truth_in(*out)), reference_bits(rows)) << rows.size() << " rows";
}

TEST(ColumnTruthKernels, MatchTheRowRuleAtEveryWordBoundary) {
    std::mt19937_64 rng(53);
    for (std::size_t n : edge_row_counts) {
        check_truth_kernel(kernels::truth_int64_col, testing::random_int64s(n, rng));
        check_truth_kernel(kernels::truth_double_col, testing::random_doubles(n, rng));
        check_truth_kernel(kernels::truth_ts_col, testing::random_timespecs(n, rng));
        check_truth_kernel(kernels::truth_str_col, testing::random_texts(n, rng));
    }
}

// The owning column and the view of one element type reach the same kernel: the same rows.
template <std::size_t Column, std::size_t View, class T>
void check_column_and_view(const std::vector<T>& rows) {
    const condition_value column = make_value<Column>(rows);
    // The span borrows `rows`. Callers may pass a temporary, since it lives until the call
    // returns.
    const condition_value view = make_value<View>(std::span<const T>(rows));
    EXPECT_EQ(bits_of(truth_of_value(column)), reference_bits(rows)) << rows.size() << " rows";
    EXPECT_EQ(bits_of(truth_of_value(view)), reference_bits(rows)) << rows.size() << " rows";
    // Texts stop at the truth check; the other element types are negated too, through the
    // dispatching operator rather than a named kernel.
    if constexpr (!std::is_same_v<T, std::string>) {
        const unary_conditional_expression_operation<negation> node{v0::conditional_expression()};
        value_slot from_column, from_view;
        evaluate_negation_condition(from_column, node, column);
        evaluate_negation_condition(from_view, node, view);
        ASSERT_TRUE(from_column && from_view);
        EXPECT_EQ(from_column->index(), from_view->index());
        // Compares truth bits only; the negated values themselves are checked row by row in the
        // NegationKernels tests.
        EXPECT_EQ(truth_of_value(*from_column), truth_of_value(*from_view));
    }
}

TEST(ColumnTruthKernels, ColumnsAndViewsAlike) {
    std::mt19937_64 rng(56);
    for (std::size_t n : edge_row_counts) {
        check_column_and_view<value_index::int64_col, value_index::int64_span>(
            testing::random_int64s(n, rng));
        check_column_and_view<value_index::double_col, value_index::double_span>(
            testing::random_doubles(n, rng));
        check_column_and_view<value_index::ts_col, value_index::ts_span>(testing::random_timespecs(n, rng));
        check_column_and_view<value_index::str_col, value_index::str_span>(testing::random_texts(n, rng));
    }
}

TEST(ColumnTruthKernels, SpecialValues) {
    value_slot out;
    const std::vector<std::int64_t> ints = {0, 7, int64_min, -1};
    EXPECT_EQ(bits_of(testing::truth_in(*kernels::truth_int64_col(out, ints.data(), 4))),
              (std::vector<bool>{0, 1, 0, 1}));
    out.reset();
    const std::vector<double> doubles = {0.0, -0.0, std::nan(""), 0.5,
                                         std::numeric_limits<double>::infinity()};
    EXPECT_EQ(bits_of(testing::truth_in(*kernels::truth_double_col(out, doubles.data(), 5))),
              (std::vector<bool>{0, 0, 0, 1, 1}));
    out.reset();
    const std::vector<mvl::timespec> times = {{0, 0}, {0, 1}, mvl::timespec::null(), {int64_min, 0}};
    EXPECT_EQ(bits_of(testing::truth_in(*kernels::truth_ts_col(out, times.data(), 4))),
              (std::vector<bool>{0, 1, 0, 1}));
    out.reset();
    const std::vector<std::string> texts = {"", "a", " "};
    EXPECT_EQ(bits_of(testing::truth_in(*kernels::truth_str_col(out, texts.data(), 3))),
              (std::vector<bool>{0, 1, 1}));
}

// For nanoseconds within one second: every point at or after the epoch gives zero, one before
// it the magnitude of its seconds (its nanoseconds are taken first, which ends at zero).
mvl::timespec reference_negation(const mvl::timespec& t) {
    // Needs seconds other than int64_min, whose negation overflows, so callers sort out null
    // first. {-3, 500'000'000} gives {3, 0}: the fraction is dropped, not subtracted.
    return t.seconds < 0 ? mvl::timespec{-t.seconds, 0} : mvl::timespec{0, 0};
}

TEST(NegationKernels, MatchTheRowRuleAtEveryWordBoundary) {
    std::mt19937_64 rng(54);
    for (std::size_t n : edge_row_counts) {
        const auto ints = testing::random_int64s(n, rng);
        value_slot out;
        kernels::negation_int64_col(out, ints.data(), n);
        const auto& negated_ints = std::get<value_index::int64_col>(*out);
        ASSERT_EQ(negated_ints.size(), n);
        // int64_min has no positive counterpart and stands for null, so it maps to itself; the
        // test also keeps the expected value from overflowing.
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(negated_ints[i], ints[i] == int64_min ? int64_min : -ints[i]);

        const auto doubles = testing::random_doubles(n, rng);
        // Destroys the column `negated_ints` refers to, so that reference must not be read from
        // here on.
        out.reset();
        kernels::negation_double_col(out, doubles.data(), n);
        const auto& negated_doubles = std::get<value_index::double_col>(*out);
        ASSERT_EQ(negated_doubles.size(), n);
        // Compared as bits with the sign bit flipped, because == would accept 0.0 for -0.0 and
        // reject every NaN.
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(negated_doubles[i]),
                      std::bit_cast<std::uint64_t>(doubles[i]) ^ (std::uint64_t{1} << 63));

        const auto times = testing::random_timespecs(n, rng);
        out.reset();
        kernels::negation_ts_col(out, times.data(), n);
        const auto& negated_times = std::get<value_index::ts_col>(*out);
        ASSERT_EQ(negated_times.size(), n);
        // Null is tested first: its seconds are int64_min too, so the second condition alone would
        // leave it unchecked.
        for (std::size_t i = 0; i < n; ++i)
            if (times[i].is_null()) {
                EXPECT_TRUE(negated_times[i].is_null());
            } else if (times[i].seconds != int64_min) {  // seconds x 10^9 wraps: no fixed answer
                EXPECT_EQ(negated_times[i], reference_negation(times[i])) << times[i].seconds;
            }
    }
}

TEST(NegationKernels, TimePoints) {
    const std::vector<mvl::timespec> times = {{5, 0}, {-3, 0}, {-3, 500'000'000}, mvl::timespec::null()};
    value_slot out;
    kernels::negation_ts_col(out, times.data(), times.size());
    EXPECT_EQ(std::get<value_index::ts_col>(*out),
              (std::vector<mvl::timespec>{{0, 0}, {3, 0}, {3, 0}, mvl::timespec::null()}));
}

std::int64_t reference_epoch(cast_type type, const mvl::timespec& t) {
    // Unsigned arithmetic wraps modulo 2^64 where signed overflow would be undefined. For null the
    // product is 2^63 times an even number, hence 0, and adding the nanoseconds gives int64_min
    // again.
    const auto n = static_cast<std::int64_t>(static_cast<std::uint64_t>(t.seconds) * 1'000'000'000u +
                                             static_cast<std::uint64_t>(t.nanoseconds));
    // Indexed by the enumerator's number, so the order must follow cast_type's. Entry 0 would
    // divide by zero: call this with a real unit only.
    const std::int64_t divisor[] = {0, 1, 1'000, 1'000'000, 1'000'000'000};
    // Division truncates toward zero: {-3, 500'000'000} is -2'500'000'000 ns, which is -2 in
    // seconds, not -3.
    return n / divisor[static_cast<int>(type)];
}

TEST(CastKernel, MatchesTheRowRuleForEveryUnit) {
    std::mt19937_64 rng(55);
    for (std::size_t n : edge_row_counts) {
        // Drawn once per length, so all four units are checked against the same rows.
        const auto times = testing::random_timespecs(n, rng);
        for (cast_type type :
             {cast_type::epoch_ns, cast_type::epoch_us, cast_type::epoch_ms, cast_type::epoch_s}) {
            value_slot out;
            kernels::cast_ts_col(out, type, times.data(), n);
            const auto& counts = std::get<value_index::int64_col>(*out);
            ASSERT_EQ(counts.size(), n);
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(counts[i], reference_epoch(type, times[i]));
        }
    }
}

TEST(CastKernel, AnUnknownUnitIsRefusedAtTheFirstRowOnly) {
    const std::vector<mvl::timespec> times = {{1, 500'000'000}};
    value_slot out;
    try {
        // The kernel throws the bare status code, not an api_exception, which the handler below
        // would not catch.
        kernels::cast_ts_col(out, cast_type::none, times.data(), 1);
        ADD_FAILURE() << "an unknown unit was cast";
    } catch (mvl_error_t status) {
        EXPECT_EQ(status, MVL_E_INCOMPATIBLE_TYPE);
    }
    // A refused cast leaves the slot empty, with no partly filled column behind.
    EXPECT_FALSE(out.has_value());
    // With no rows the unit is never refused, and the result is an empty int64 column rather than
    // an empty slot.
    kernels::cast_ts_col(out, cast_type::none, times.data(), 0);
    EXPECT_TRUE(std::get<value_index::int64_col>(*out).empty());
}

}  // namespace
}  // namespace mvl::query
