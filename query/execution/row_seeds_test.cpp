/*
 * Checks the seeds at two levels: single states picked out of the variant, and whole columns
 * folded through merge_aggregation_states() into a result cell. The column helpers build small
 * inputs with rising times, and aggregate() runs the seed, merge and convert path over them.
 * std::get throws when a state holds another alternative, so reading a field also checks which
 * state was seeded.
 */
#include "query/execution/row_seeds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "client/wire/aggregation_merge.h"

namespace mvl::query {
namespace {

// Row i gets time i + 1, so times rise from 1 and no two rows share one.
timestamped_column double_column(const std::vector<double>& values) {
    timestamped_column c(3, 0);
    for (std::size_t i = 0; i < values.size(); ++i)
        c.append(mvl::timespec{static_cast<std::int64_t>(i + 1), 0}, values[i]);
    return c;
}

timestamped_column int64_column(const std::vector<std::int64_t>& values) {
    timestamped_column c(3, 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        c.append(mvl::timespec{static_cast<std::int64_t>(i + 1), 0}, values[i]);
    return c;
}

// The client-side aggregate of a column: every row seeded, then merged like node replies.
mvl_query_cell_t aggregate(aggregation_type code, const timestamped_column& c) {
    // The dereference needs a code that has a merge rule; code none is tested through seed_row()
    // instead.
    const merge_rule rule = *accumulator_kind_of(code);
    // Starts as the variant's first alternative, the empty state, so the first merge must hand
    // back the first row's seed unchanged in effect.
    aggregation_state total;
    for (std::size_t row = 0; row < c.size(); ++row)
        total = merge_aggregation_states(rule, total, seed_row(code, c, row));
    return to_result_cell(total, code);
}

TEST(RowSeeds, CountsAndHarmonicSumsPerRow) {
    const auto reals = double_column({1.0, std::nan(""), 3.0});
    // The NaN row must still hold a count_state, with 0 in it; the empty state would make std::get
    // throw.
    const std::uint64_t counts[] = {1, 0, 1};
    for (std::size_t row = 0; row < 3; ++row)
        EXPECT_EQ(std::get<count_state>(seed_row(aggregation_type::count, reals, row)).count, counts[row])
            << row;

    const auto ints = int64_column({2, 4, 0});
    // 1/2 and 1/4 are exact in binary, so plain equality works. The integer 0 is an ordinary value
    // here and gives infinity.
    const double inverses[] = {0.5, 0.25, INFINITY};
    for (std::size_t row = 0; row < 3; ++row) {
        const auto s = std::get<double_sum>(seed_row(aggregation_type::harmonic_mean, ints, row));
        EXPECT_EQ(s.count, 1u);
        EXPECT_EQ(s.accumulator, inverses[row]);
    }
}

TEST(RowSeeds, EachRuleSeedsItsAlternativeForEachStorage) {
    const mvl::timespec t{9, 0};
    const auto bytes = mvl::make_shared_buffer("ab", 2);
    // The four numbers are the variant index expected for an int64, double, time and byte string
    // value. They depend on the order of the alternatives in aggregation_state, so inserting one
    // shifts those after it.
    struct expectation {
        merge_rule rule;
        std::size_t int64, real, time, buffer;
    };
    // For example, min expects 5, 4 and 6, the points of the first three storages, but 2 for byte
    // strings, which have no minimum here.
    const expectation table[] = {
        {merge_rule::unsupported, 2, 2, 2, 2},
        {merge_rule::first, 5, 4, 6, 3},
        {merge_rule::min, 5, 4, 6, 2},
        {merge_rule::count, 1, 1, 1, 1},
        {merge_rule::distinct_count, 29, 28, 30, 27},
        {merge_rule::geometric_mean, 21, 21, 2, 2},
        {merge_rule::harmonic_mean, 10, 10, 2, 2},
        {merge_rule::kurtosis, 26, 26, 2, 2},
        {merge_rule::no_aggregation, 0, 0, 0, 0},
        {merge_rule::sum, 11, 10, 2, 2},
        {merge_rule::skewness, 25, 25, 2, 2},
        {merge_rule::spread, 23, 22, 2, 2},
        {merge_rule::sum_of_squares, 11, 10, 2, 2},
        {merge_rule::sum_of_abs, 11, 10, 2, 2},
        {merge_rule::sum_of_abs_changes, 20, 19, 2, 2},
        {merge_rule::adjacent_count, 17, 16, 18, 15},
        {merge_rule::variance, 24, 24, 2, 2},
    };
    for (const auto& e : table) {
        SCOPED_TRACE(static_cast<int>(e.rule));
        // None of the four sample values is null, so a neutral state cannot hide the alternative
        // under test.
        EXPECT_EQ(seed_aggregate(e.rule, t, std::int64_t{-3}).index(), e.int64);
        EXPECT_EQ(seed_aggregate(e.rule, t, 2.5).index(), e.real);
        EXPECT_EQ(seed_aggregate(e.rule, t, mvl::timespec{4, 0}).index(), e.time);
        EXPECT_EQ(seed_aggregate(e.rule, t, bytes).index(), e.buffer);
    }
    const auto square = std::get<int64_sum>(seed_aggregate(merge_rule::sum_of_squares, t, std::int64_t{-3}));
    EXPECT_EQ(square.int_accumulator, 9);
    EXPECT_EQ(square.double_accumulator, 9.0);
    // 12 = 0.75 * 2^4.
    const auto geometric = std::get<geometric_state>(seed_aggregate(merge_rule::geometric_mean, t, 12.0));
    EXPECT_EQ(geometric.product, 0.75);
    EXPECT_EQ(geometric.exponent, 4);
    const auto point = std::get<blob_point>(seed_aggregate(merge_rule::first, t, bytes));
    EXPECT_EQ(point.value, bytes);
    EXPECT_EQ(point.count, 1u);
}

TEST(RowSeeds, ANullRowLeavesEveryAggregateAsWithoutIt) {
    const aggregation_type codes[] = {
        aggregation_type::count,
        aggregation_type::sum,
        aggregation_type::arithmetic_mean,
        aggregation_type::min,
        aggregation_type::max,
        aggregation_type::first,
        aggregation_type::last,
        aggregation_type::abs_min,
        aggregation_type::abs_max,
        aggregation_type::harmonic_mean,
        aggregation_type::geometric_mean,
        aggregation_type::quadratic_mean,
        aggregation_type::sum_of_squares,
        aggregation_type::spread,
        aggregation_type::population_variance,
        aggregation_type::sample_stddev,
        aggregation_type::skewness,
        aggregation_type::kurtosis,
        aggregation_type::distinct_count,
        aggregation_type::product,
        aggregation_type::sum_of_abs,
    };
    // Dropping the null shifts the later times: 3 sits at time 3 in one column and at 2 in the
    // other. The comparison therefore holds only for results that do not depend on the times
    // themselves, such as first = 1 and last = 7.
    const std::pair<timestamped_column, timestamped_column> columns[] = {
        {double_column({1.0, std::nan(""), 3.0, 7.0}), double_column({1.0, 3.0, 7.0})},
        {int64_column({1, int64_null, 3, 7}), int64_column({1, 3, 7})},
    };
    for (const auto& [with_null, without] : columns) {
        for (aggregation_type code : codes) {
            SCOPED_TRACE(static_cast<int>(code));
            SCOPED_TRACE(with_null.type());
            const mvl_query_cell_t a = aggregate(code, with_null);
            const mvl_query_cell_t b = aggregate(code, without);
            // Fatal, because the type decides which member of the value is read below.
            ASSERT_EQ(a.type, b.type);
            // Two null cells would compare equal and prove nothing, so each aggregate must give a
            // real result.
            ASSERT_NE(a.type, MVL_QUERY_CELL_NULL);
            if (a.type == MVL_QUERY_CELL_DOUBLE)
                EXPECT_DOUBLE_EQ(a.value.double_value, b.value.double_value);
            else
                EXPECT_EQ(std::memcmp(&a.value, &b.value, sizeof a.value), 0);
        }
    }
}

TEST(RowSeeds, PlainRowsArePointsWithoutACount) {
    const auto c = int64_column({5});
    const auto p = std::get<int64_point>(seed_row(aggregation_type::none, c, 0));
    EXPECT_EQ(p.value, 5);
    EXPECT_EQ(p.count, 0u);
    EXPECT_EQ(p.timestamp, (mvl::timespec{1, 0}));
    // Row 1 is the first past the end of a one-row column.
    EXPECT_THROW(seed_row(aggregation_type::none, c, 1), std::out_of_range);
}

}  // namespace
}  // namespace mvl::query
