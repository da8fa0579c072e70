/*
 * Checks the fold and the finaliser through a table of cases, each giving an aggregation, an input
 * column and what must come out. check() runs a case through aggregate() and compares status, row
 * count, row time and cell, in that order, so a later check can rely on the earlier ones. Two
 * further tests look at what the cell does not show: the state kept beside the value, and the rows
 * that come out when two aggregated columns are merged. Rows built without explicit times lie at 1
 * s, 2 s, 3 s and so on, which the expected times rely on.
 */
#include "query/evaluation/aggregate_column.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "query/evaluation/aggregation_testing.h"
#include "query/evaluation/column_references.h"
#include "query/runner/query_context.h"

namespace mvl::query::aggregate_column_cases {
namespace {

using namespace mvl::query::aggregation_testing;
using code = aggregation_type;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

// Success without a row, as for a sum over nulls only. It differs from null_row, where a row
// exists and its cell reads as null, and from fails, where the status is an error.
struct no_row {};
struct null_row {};  // one row holding the null of its type (a double NaN reads as null)
// The code goes through finaliser_status() before it is compared, so a case names the plain errc
// and not the translated status.
struct fails {
    boost::system::errc::errc_t error;
};
// A type of its own, so that the variant tells a count cell from an int64 cell holding the same
// number.
struct count_of {
    std::uint32_t n;
};
// For results whose rounding error may exceed the 4 units in the last place that EXPECT_DOUBLE_EQ
// allows; the kurtosis of 1, 2, 3, 4 uses it.
struct near {
    double value;
    double tolerance;
};
using expectation =
    std::variant<no_row, null_row, fails, double, near, std::int64_t, count_of, mvl::timespec>;

// The alternative held by expected fixes the cell type as well as the value: 7.0 asks for a double
// cell, std::int64_t{7} for an int64 cell.
struct kind_case {
    const char* what;
    code aggregation;
    std::shared_ptr<timestamped_column> column;
    expectation expected;
    // Compared for each case that yields a row, so leaving it out asserts the null time. Cases for
    // kinds that select a row (first, last, min, max, abs_min, abs_max) must give that row's time.
    mvl::timespec row_time = mvl::timespec::null();
};

// A failed ASSERT leaves only this function, so the loop over the cases goes on with the next one;
// SCOPED_TRACE puts the case's text into the failure message.
void check(const kind_case& c) {
    SCOPED_TRACE(c.what);
    const aggregated got = aggregate(*c.column, c.aggregation);
    if (const auto* f = std::get_if<fails>(&c.expected)) {
        EXPECT_EQ(got.status, finaliser_status(f->error));
        // Keeps the case from passing when both statuses agree but neither is an error.
        EXPECT_TRUE(is_error(got.status));
        return;
    }
    ASSERT_EQ(got.status, MVL_SUCCESS);
    if (std::holds_alternative<no_row>(c.expected)) {
        EXPECT_EQ(got.rows, 0u);
        return;
    }
    ASSERT_EQ(got.rows, 1u);
    EXPECT_EQ(got.time, c.row_time);
    // no_row and fails have returned by now, so they need no branch here. Each branch asserts the
    // cell type before it reads the union member belonging to that type. A NaN result is expected
    // as null_row, since EXPECT_DOUBLE_EQ never holds for NaN, while an expected infinity compares
    // equal to itself.
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, null_row>) {
                EXPECT_EQ(got.cell.type, MVL_QUERY_CELL_NULL);
            } else if constexpr (std::is_same_v<E, double>) {
                ASSERT_EQ(got.cell.type, MVL_QUERY_CELL_DOUBLE);
                EXPECT_DOUBLE_EQ(got.cell.value.double_value, e);
            } else if constexpr (std::is_same_v<E, near>) {
                ASSERT_EQ(got.cell.type, MVL_QUERY_CELL_DOUBLE);
                EXPECT_NEAR(got.cell.value.double_value, e.value, e.tolerance);
            } else if constexpr (std::is_same_v<E, std::int64_t>) {
                ASSERT_EQ(got.cell.type, MVL_QUERY_CELL_INT64);
                EXPECT_EQ(got.cell.value.int64_value, e);
            } else if constexpr (std::is_same_v<E, count_of>) {
                ASSERT_EQ(got.cell.type, MVL_QUERY_CELL_COUNT);
                EXPECT_EQ(got.cell.value.count, e.n);
            } else if constexpr (std::is_same_v<E, mvl::timespec>) {
                ASSERT_EQ(got.cell.type, MVL_QUERY_CELL_TIMESTAMP);
                EXPECT_EQ(got.cell.value.timestamp.tv_sec, e.seconds);
                EXPECT_EQ(got.cell.value.timestamp.tv_nsec, e.nanoseconds);
            }
        },
        c.expected);
}

// The shift is done in 64 bits, as a plain int 1 could not reach 2^62. n must stay within 0 to 62
// for the result to be a positive power.
std::int64_t power_of_two(int n) {
    return std::int64_t{1} << n;
}

TEST(AggregateColumn, EveryKindOverItsColumns) {
    // Stands for a null when stored in a double column. The skipped row still takes up its second:
    // max over 1, NaN, 3 is found at 3 s, not at 2 s.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Seventeen factors of 2^62 make 2^1054, past the range of a double, so a floating-point
    // product would be infinite. In int64 the product wraps to 0 from the second factor on, since
    // 2^124 is a multiple of 2^64.
    std::vector<std::int64_t> huge_product(17, power_of_two(62));
    // The zero would turn an infinite double product into NaN, and the 7 after it is the value
    // that would then show if the total were replaced. The expected int64 result of 0 rules out
    // both.
    huge_product.push_back(0);
    huge_product.push_back(7);
    // Some expected values, worked out. adjacent_count over the stored values 1, 3, 1 sees 2
    // changes, where time order 1, 1, 3 would give 1. The int64 quadratic mean of 1 and 2 is 5 / 2
    // = 2, whose root 1.41 truncates to 1. int64_max + 2 wraps to -int64_max, and 2^32 squared
    // wraps to 0, which leaves 3 * 3 = 9. Kurtosis is the excess over 3: for 1, 2, 3, 4 the fourth
    // moment 2.5625 over the squared variance 1.5625 is 1.64, hence -1.36.
    const kind_case cases[] = {
        {"sum over time points fails", code::sum, time_points({at(1), at(2)}),
         fails{boost::system::errc::argument_out_of_domain}},
        {"variance over time points fails", code::population_variance, time_points({at(1)}),
         fails{boost::system::errc::argument_out_of_domain}},
        {"first picks the smallest time, the first stored among equals", code::first,
         doubles_at({{at(3), 30.0}, {at(1), 10.0}, {at(2), 20.0}, {at(1), 11.0}}), 10.0, at(1)},
        {"abs_max keeps the first of equal magnitudes", code::abs_max,
         doubles_at({{at(1), -3.0}, {at(2), 3.0}}), -3.0, at(1)},
        {"abs_min over time points", code::abs_min, time_points({at(-5, 0), at(4, 999999999)}),
         at(4, 999999999), at(2)},
        {"count of nothing", code::count, doubles({}), count_of{0}},
        {"count of nulls", code::count, doubles({nan, nan}), count_of{0}},
        {"count of strings", code::count, strings({"a", "b"}), count_of{0}},
        {"count skips nulls", code::count, int64s({1, std::numeric_limits<std::int64_t>::min(), 3}),
         count_of{2}},
        {"adjacent_count in time order", code::adjacent_count, int64s({1, 1, 2, 2, 1}), count_of{2}},
        {"adjacent_count places rows by storage order", code::adjacent_count,
         int64s_at({{at(1), 1}, {at(3), 3}, {at(2), 1}}), count_of{2}},
        {"adjacent_count of one row", code::adjacent_count, int64s({4}), count_of{0}},
        {"adjacent_count of nothing", code::adjacent_count, int64s({}), no_row{}},
        {"adjacent_count over time points", code::adjacent_count, time_points({at(1, 0), at(1, 1)}),
         count_of{1}},
        {"distinct_count: -0.0 and 0.0 are one value", code::distinct_count,
         doubles({1.0, 1.0, -0.0, 0.0, 2.5}), count_of{3}},
        {"distinct_count over nulls only", code::distinct_count,
         int64s({std::numeric_limits<std::int64_t>::min()}), no_row{}},
        {"distinct_count over time points", code::distinct_count, time_points({at(1, 0), at(1, 1), at(1, 0)}),
         count_of{2}},
        {"geometric mean", code::geometric_mean, doubles({2, 8}), 4.0},
        {"geometric mean of negatives", code::geometric_mean, doubles({-2, -8}), 4.0},
        {"geometric mean of mixed signs is NaN", code::geometric_mean, doubles({-2, 8}), null_row{}},
        {"geometric mean of int64", code::geometric_mean, int64s({1, 4}), 2.0},
        {"harmonic mean", code::harmonic_mean, doubles({1, 2, 4}), 3 / 1.75},
        {"harmonic mean of int64", code::harmonic_mean, int64s({2, 4}), 2 / 0.75},
        {"harmonic mean with a zero", code::harmonic_mean, doubles({1, 0.0}), 0.0},
        {"harmonic mean over time points fails", code::harmonic_mean, time_points({at(1)}),
         fails{boost::system::errc::argument_out_of_domain}},
        {"last keeps the later of equal times", code::last, int64s_at({{at(5), 1}, {at(9), 2}, {at(9), 3}}),
         std::int64_t{3}, at(9)},
        {"last over 9, 5 keeps the first", code::last, int64s_at({{at(9), 1}, {at(5), 2}}), std::int64_t{1},
         at(9)},
        {"max keeps the first of equal values", code::max, int64s({3, 7, 7}), std::int64_t{7}, at(2)},
        {"min keeps the first of equal values", code::min, int64s({4, 1, 1}), std::int64_t{1}, at(2)},
        {"max skips a stored NaN", code::max, doubles({1, nan, 3}), 3.0, at(3)},
        {"max over time points", code::max, time_points({at(-1, 900000000), at(0, 0)}), at(0, 0), at(2)},
        {"spread", code::spread, doubles({2, 9, 4}), 7.0},
        {"spread of one value", code::spread, int64s({5}), std::int64_t{0}},
        {"spread over time points fails", code::spread, time_points({at(1)}),
         fails{boost::system::errc::argument_out_of_domain}},
        {"sum", code::sum, doubles({1, 2, 4}), 7.0},
        {"mean", code::arithmetic_mean, doubles({1, 2, 4}), 7.0 / 3},
        {"sum_of_squares", code::sum_of_squares, doubles({1, 2, 4}), 21.0},
        {"quadratic mean", code::quadratic_mean, doubles({1, 2, 4}), std::sqrt(7.0)},
        {"sum_of_abs", code::sum_of_abs, doubles({-1, 2, -4}), 7.0},
        {"product", code::product, doubles({1, 2, 4}), 8.0},
        {"sum_of_abs_changes", code::sum_of_abs_changes, doubles({1, 2, 4}), 3.0},
        {"int64 mean truncates", code::arithmetic_mean, int64s({7, -2}), std::int64_t{2}},
        {"int64 mean truncates toward zero", code::arithmetic_mean, int64s({-7, 2}), std::int64_t{-2}},
        {"int64 quadratic mean", code::quadratic_mean, int64s({1, 2}), std::int64_t{1}},
        {"int64 sum wraps", code::sum, int64s({int64_max, 2}), -int64_max},
        {"int64 sum_of_squares wraps", code::sum_of_squares, int64s({power_of_two(32), 3}), std::int64_t{9}},
        {"changes 5, 3, 8", code::sum_of_abs_changes, int64s({5, 3, 8}), std::int64_t{7}},
        {"changes 8, 3, 5", code::sum_of_abs_changes, int64s({8, 3, 5}), std::int64_t{7}},
        {"changes 3, 8, 5", code::sum_of_abs_changes, int64s({3, 8, 5}), std::int64_t{8}},
        {"changes of one value", code::sum_of_abs_changes, doubles({5}), 0.0},
        {"population variance", code::population_variance, doubles({1, 2, 3, 4}), 1.25},
        {"sample variance", code::sample_variance, doubles({1, 2, 3, 4}), 5.0 / 3},
        {"skewness", code::skewness, doubles({1, 2, 3, 4}), 0.0},
        {"kurtosis", code::kurtosis, doubles({1, 2, 3, 4}), near{-1.36, 1e-12}},
        {"int64 variance as doubles", code::population_variance, int64s({1, 2, 3, 4}), 1.25},
        {"variance of one value", code::population_variance, doubles({5}), 0.0},
        {"stddev of one value", code::population_stddev, doubles({5}), 0.0},
        {"sample variance of one value", code::sample_variance, doubles({5}), no_row{}},
        {"skewness of one value is NaN", code::skewness, doubles({5}), null_row{}},
        {"kurtosis of one value", code::kurtosis, doubles({5}), inf},
        {"kurtosis of a constant column", code::kurtosis, doubles({5, 5, 5}), inf},
        // A NaN the arithmetic makes stays: no later value replaces the lost total.
        {"sum of +inf, -inf, 5", code::sum, doubles({inf, -inf, 5}), null_row{}},
        {"product of +inf, 0, 7", code::product, doubles({inf, 0, 7}), null_row{}},
        {"the exact int64 product is kept", code::product, int64s(huge_product), std::int64_t{0}},
        {"sum over nulls only", code::sum, doubles({nan}), no_row{}},
        {"sum over strings", code::sum, strings({"x"}), no_row{}},
        {"none over doubles", code::none, doubles({1, 2}), no_row{}},
        {"a count column fails every kind", code::max, counts({1, 2}),
         fails{boost::system::errc::argument_out_of_domain}},
        {"a count column fails count", code::count, counts({1}),
         fails{boost::system::errc::argument_out_of_domain}},
        {"a kind without an accumulator fails", code::moving_average, doubles({1}),
         fails{boost::system::errc::not_supported}},
    };
    for (const kind_case& c : cases) check(c);
}

// The aggregated column carries its code and kind word 3, and keeps the final state beside the
// value so that a later merge reads it.
TEST(AggregateColumn, ResultKeepsItsState) {
    // The largest value occurs twice, so the state has to show both facts: all 3 rows counted, and
    // the time of the first 7, at 2 s.
    const auto result = aggregate_column(*int64s({3, 7, 7}), code::max);
    EXPECT_EQ(result->kind_word(), 3);
    EXPECT_EQ(result->aggregation(), code::max);
    ASSERT_EQ(result->state_store().size(), 1u);
    // get_if gives null when the state holds another alternative, so the assertion after it must
    // come before any read through the pointer.
    const auto* point = std::get_if<int64_point>(&result->state_store()[0].second);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->count, 3u);
    EXPECT_EQ(point->timestamp, at(2));

    // Folded without finalising, because the finished value 7.0 no longer tells which rows gave
    // the two ends. The minimum 2 comes from 1 s and the maximum 9 from 2 s; the 4 at 3 s moves
    // neither but is counted.
    const auto spread = fold_column(*doubles({2, 9, 4}), code::spread);
    const auto* s = std::get_if<double_spread>(&spread);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 3u);
    EXPECT_EQ(s->minimum.timestamp, at(1));
    EXPECT_EQ(s->maximum.timestamp, at(2));
}

// times and values describe the merged column row by row and must have the same length.
struct merge_case {
    const char* what;
    std::shared_ptr<timestamped_column> first;
    std::shared_ptr<timestamped_column> second;
    bool by_timestamp;
    std::vector<mvl::timespec> times;
    std::vector<std::int64_t> values;
};

TEST(AggregateColumn, AggregatedColumnsMerge) {
    // With a single input row the state's time is that row's time, so a case sets directly where
    // the two sides lie.
    const auto first_of = [](std::vector<std::pair<mvl::timespec, std::int64_t>> rows) {
        return aggregate_column(*int64s_at(rows), code::first);
    };
    // A count selects no row and so has the null time. Two counts therefore have equal times and
    // combine into one row even when merged by time.
    const auto count_of_rows = [](std::vector<std::int64_t> values) {
        return aggregate_column(*int64s(values), code::count);
    };
    // The sides at 5 s and 2 s show what the flag changes. By time they stay two rows, sorted to 2
    // s and 5 s. By position they become one, and first then picks the earlier time, giving 20. At
    // equal times the left side's 50 wins.
    const merge_case cases[] = {
        {"by time, the earlier row goes alone",
         first_of({{at(5), 50}}),
         first_of({{at(2), 20}}),
         true,
         {at(2), at(5)},
         {20, 50}},
        {"by time, equal times combine",
         first_of({{at(5), 50}}),
         first_of({{at(5), 51}}),
         true,
         {at(5)},
         {50}},
        {"by position, different times combine",
         first_of({{at(5), 50}}),
         first_of({{at(2), 20}}),
         false,
         {at(2)},
         {20}},
        {"an empty state keeps the other side",
         count_of_rows({}),
         count_of_rows({1, 2, 3}),
         false,
         {mvl::timespec::null()},
         {3}},
        {"an empty state on the right keeps the left",
         count_of_rows({4, 4}),
         count_of_rows({}),
         true,
         {mvl::timespec::null()},
         {2}},
    };
    for (const merge_case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto merged = merge_aggregated_columns(*c.first, *c.second, c.by_timestamp);
        // A fatal failure here ends the whole test, unlike one inside check(), so the cases after
        // it do not run.
        ASSERT_EQ(merged->size(), c.times.size());
        // The counts are read through int64_rows too: a count column stores its finalised values
        // as int64 even though its cell is reported as a count.
        const auto& rows = merged->rows<int64_rows>();
        EXPECT_EQ(rows.times, c.times);
        EXPECT_EQ(rows.values, c.values);
    }
}

}  // namespace
}  // namespace mvl::query::aggregate_column_cases
