/*
 * Checks the merging of partial aggregation states, alternative by alternative, with hand-worked
 * numbers. Short builders make the states, a table of cases gives two inputs and the expected
 * result, and a shared runner merges each pair, compares textual descriptions and checks that both
 * inputs still read the same. Ordinary pairs stand beside those where one side is null, has no
 * rows or holds another alternative. Where the argument order must not matter, the pair is merged
 * both ways, and merging over consecutive ranges is held against a plain loop over the same rows.
 */
#include "client/wire/aggregation_merge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "client/wire/aggregation_state_testing.h"

namespace mvl::query {
namespace {

using testing::describe;
using enum merge_rule;

state_buffer bytes(const std::string& s) {
    return mvl::make_shared_buffer(s.data(), s.size());
}

// A default-constructed state holds alternative 0, which the merge treats as no rows at all; this
// differs from a state whose count is 0.
aggregation_state empty() {
    return {};
}
// Built by index because the merge knows the invalid state by its position, 2, among the
// alternatives.
aggregation_state invalid() {
    return aggregation_state(std::in_place_index<2>);
}
// The point builders take the time in whole seconds, then the value, then the count; nanoseconds
// are 0, so a case that needs them builds its point by hand.
aggregation_state dbl(std::int64_t sec, double v, std::uint64_t count) {
    return double_point{{sec, 0}, v, count};
}
aggregation_state i64(std::int64_t sec, std::int64_t v, std::uint64_t count) {
    return int64_point{{sec, 0}, v, count};
}
aggregation_state ts(std::int64_t sec, mvl::timespec v, std::uint64_t count) {
    return timestamp_point{{sec, 0}, v, count};
}
// The count is fixed at 1, which is also what first and last give the point they keep, so an input
// can serve unchanged as the expected state.
aggregation_state blob(std::int64_t sec, state_buffer v) {
    return blob_point{{sec, 0}, std::move(v), 1};
}
aggregation_state counted(std::uint64_t n) {
    return count_state{n};
}
// In the sum builders the count comes first, unlike in the point builders, where it comes last.
aggregation_state fsum(std::uint64_t n, double s) {
    return double_sum{n, s};
}
// An integer sum carries a floating total and an exact integer total side by side. They are given
// separately because they can part: the double may become NaN or infinite while the integer wraps.
aggregation_state isum(std::uint64_t n, double d, std::int64_t i) {
    return int64_sum{n, d, i};
}

struct merge_case {
    const char* name;
    merge_rule rule;
    aggregation_state left;
    aggregation_state right;
    aggregation_state expected;
};

// Descriptions are compared rather than values, so an expected NaN matches a NaN result, which ==
// on doubles would refuse. The descriptions of both inputs are taken before the merge, since
// comparing them afterwards is what shows a changed input.
void run(const std::vector<merge_case>& cases) {
    for (const merge_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string left_before = describe(c.left);
        const std::string right_before = describe(c.right);
        EXPECT_EQ(describe(merge_aggregation_states(c.rule, c.left, c.right)), describe(c.expected));
        EXPECT_EQ(describe(c.left), left_before);
        EXPECT_EQ(describe(c.right), right_before);
    }
}

// With two usable sides the counts add: 2.0 over 3 rows and 1.0 over 4 give 1.0 over 7. A null
// side takes its count with it, so 3.0 over 2 rows beside NaN over 5 keeps count 2, not 7. The abs
// rules compare sizes but return the signed value: {-2, 500'000'000} is -1.5 s, its size 1.5 s
// beats 1.2 s, and it comes back as it was given.
TEST(AggregationMerge, SelectionsKeepTheWinningPointAndSumCounts) {
    run({
        {"min empty left", min, empty(), dbl(1, 2.0, 3), dbl(1, 2.0, 3)},
        {"min empty right", min, dbl(1, 2.0, 3), empty(), dbl(1, 2.0, 3)},
        {"min both empty", min, empty(), empty(), empty()},
        {"min smaller right", min, dbl(1, 2.0, 3), dbl(2, 1.0, 4), dbl(2, 1.0, 7)},
        {"max NaN right keeps left with its count", max, dbl(1, 3.0, 2), dbl(2, NAN, 5), dbl(1, 3.0, 2)},
        {"max null int left", max, i64(1, int64_null, 2), i64(2, 4, 1), i64(2, 4, 1)},
        {"max count zero left", max, i64(1, 9, 0), i64(2, 4, 1), i64(2, 4, 1)},
        {"max tie keeps left", max, i64(1, 4, 1), i64(2, 4, 1), i64(1, 4, 2)},
        {"abs_max tie of -5 and 5 keeps left", abs_max, i64(1, -5, 1), i64(2, 5, 1), i64(1, -5, 2)},
        {"abs_min", abs_min, dbl(1, -3.0, 1), dbl(2, 2.0, 1), dbl(2, 2.0, 2)},
        {"min timestamps", min, ts(1, {5, 0}, 1), ts(2, {4, 9}, 1), ts(2, {4, 9}, 2)},
        {"abs_min timestamps", abs_min, ts(1, {-2, 0}, 1), ts(2, {3, 0}, 1), ts(1, {-2, 0}, 2)},
        // -0.5 s is {-1, 500,000,000}: its size is half a second, not one and a half.
        {"abs_min of -0.5 s and 0.7 s", abs_min, ts(1, {0, 700'000'000}, 1), ts(2, {-1, 500'000'000}, 1),
         ts(2, {-1, 500'000'000}, 2)},
        {"abs_max of -1.5 s and 1.2 s", abs_max, ts(1, {1, 200'000'000}, 1), ts(2, {-2, 500'000'000}, 1),
         ts(2, {-2, 500'000'000}, 2)},
        {"abs_max of -0.5 s and 0.7 s", abs_max, ts(1, {-1, 500'000'000}, 1), ts(2, {0, 700'000'000}, 1),
         ts(2, {0, 700'000'000}, 2)},
        {"min over counts is invalid", min, counted(1), counted(2), invalid()},
    });
}

// Within one fold a tie keeps the row met first, the earlier one; states come in any order, so
// the earlier row wins whichever side it is on, and equal times keep the left state.
TEST(AggregationMerge, TiesBetweenSelectionsGoToTheEarlierRow) {
    // Each case holds two points of equal rank at different times. The names say which row is
    // earlier, not which side it is passed on, since the loop below passes the pair both ways.
    const struct {
        const char* name;
        merge_rule rule;
        aggregation_state earlier;
        aggregation_state later;
        aggregation_state expected;
    } cases[] = {
        {"min doubles", min, dbl(3, 2.0, 1), dbl(7, 2.0, 4), dbl(3, 2.0, 5)},
        {"max int64", max, i64(3, 9, 2), i64(7, 9, 1), i64(3, 9, 3)},
        {"min timestamps", min, ts(3, {4, 1}, 1), ts(7, {4, 1}, 1), ts(3, {4, 1}, 2)},
        {"abs_min of 2 and -2", abs_min, dbl(3, 2.0, 1), dbl(7, -2.0, 1), dbl(3, 2.0, 2)},
        {"abs_min of -2 and 2", abs_min, i64(3, -2, 1), i64(7, 2, 1), i64(3, -2, 2)},
        {"abs_max of -5 and 5", abs_max, dbl(3, -5.0, 1), dbl(7, 5.0, 1), dbl(3, -5.0, 2)},
        {"abs_max of timestamps -0.5 s and 0.5 s", abs_max, ts(3, {-1, 500'000'000}, 1),
         ts(7, {0, 500'000'000}, 1), ts(3, {-1, 500'000'000}, 2)},
        // Nanoseconds decide between rows of one second.
        {"max within one second", max, aggregation_state{double_point{{5, 10}, 1.0, 1}},
         aggregation_state{double_point{{5, 20}, 1.0, 1}}, aggregation_state{double_point{{5, 10}, 1.0, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(merge_aggregation_states(c.rule, c.earlier, c.later)), describe(c.expected));
        // The swapped call is the one that tells a rule by time from a rule that just keeps the
        // left state: here the earlier point is on the right and must still win.
        EXPECT_EQ(describe(merge_aggregation_states(c.rule, c.later, c.earlier)), describe(c.expected));
    }
    // Equal times: the left state, in both orders.
    EXPECT_EQ(describe(merge_aggregation_states(min, i64(3, 2, 1), i64(3, 2, 5))), describe(i64(3, 2, 6)));
    EXPECT_EQ(describe(merge_aggregation_states(abs_max, i64(3, 2, 5), i64(3, -2, 1))),
              describe(i64(3, 2, 6)));
    // The same two points swapped: sizes and times are equal, so -2 stays this time, where the
    // call above kept 2. The count is 6 either way.
    EXPECT_EQ(describe(merge_aggregation_states(abs_max, i64(3, -2, 1), i64(3, 2, 5))),
              describe(i64(3, -2, 6)));
}

// When both sides hold a value, the kept point gets count 1: 3 rows beside 3 rows give 1, not 6.
// When one side is null, the other is returned untouched, so 1.0 at second 9 keeps its count of 2,
// and it wins under first although the NaN is earlier.
TEST(AggregationMerge, FirstAndLastKeepTheEarlierOrLaterPoint) {
    run({
        {"first earlier right", first, i64(5, 1, 3), i64(4, 2, 3), i64(4, 2, 1)},
        {"first equal times keeps left", first, i64(5, 1, 3), i64(5, 2, 3), i64(5, 1, 1)},
        {"last equal times takes right", last, i64(5, 1, 3), i64(5, 2, 3), i64(5, 2, 1)},
        {"last later left", last, i64(6, 1, 1), i64(5, 2, 1), i64(6, 1, 1)},
        {"first null left", first, dbl(1, NAN, 1), dbl(9, 1.0, 2), dbl(9, 1.0, 2)},
        {"first empty blob counts as null", first, blob(1, bytes("")), blob(9, bytes("b")),
         blob(9, bytes("b"))},
        {"last blobs", last, blob(1, bytes("a")), blob(9, bytes("b")), blob(9, bytes("b"))},
    });
}

// Points are not combinable under count, so they are only checked for equal values: 1.0 with count
// 1 and 1.0 with count 4 give the left point with count 1, not 5. For integer sums the two totals
// are added or multiplied independently: INT64_MAX plus 1 wraps the exact total to INT64_MIN while
// the floating one is a plain 2.0. Only a count of 0 makes a sum step aside, so its 9.0 is
// dropped; a NaN total does not.
TEST(AggregationMerge, CountsAndSumsAdd) {
    run({
        {"count", count, counted(2), counted(5), counted(7)},
        {"count of a count and a point", count, counted(2), dbl(1, 1.0, 1), invalid()},
        {"count of two equal points", count, dbl(1, 1.0, 1), dbl(2, 1.0, 4), dbl(1, 1.0, 1)},
        {"count of two different points", count, dbl(1, 1.0, 1), dbl(2, 2.0, 1), invalid()},
        {"sum floating", sum, fsum(2, 1.5), fsum(3, 2.0), fsum(5, 3.5)},
        // A NaN total is a value the arithmetic made (+inf + -inf): it stays, never steps aside.
        {"sum floating NaN left stays", sum, fsum(2, NAN), fsum(3, 2.0), fsum(5, NAN)},
        {"sum floating NaN right stays", sum, fsum(3, 2.0), fsum(2, NAN), fsum(5, NAN)},
        {"sum floating infinities make NaN", sum, fsum(1, INFINITY), fsum(1, -INFINITY), fsum(2, NAN)},
        {"product floating inf times 0 makes NaN", product, fsum(1, INFINITY), fsum(1, 0.0), fsum(2, NAN)},
        {"sum floating count zero", sum, fsum(0, 9.0), fsum(3, 2.0), fsum(3, 2.0)},
        {"harmonic floating", harmonic_mean, fsum(1, 0.5), fsum(1, 0.25), fsum(2, 0.75)},
        {"sum integral", sum, isum(1, 1.0, 1), isum(2, 2.0, 2), isum(3, 3.0, 3)},
        {"sum integral NaN right stays, exact totals add", sum_of_abs, isum(1, 1.0, 1), isum(2, NAN, 7),
         isum(3, NAN, 8)},
        // (2^62)^17 overflows the double to +inf and wraps the exact total to 0; the merge with 0
        // makes NaN beside an exact 0, and 7 more keeps both rather than taking the 7.
        {"product integral inf times 0", product, isum(17, INFINITY, 0), isum(1, 0.0, 0), isum(18, NAN, 0)},
        {"product integral NaN keeps its exact total", product, isum(18, NAN, 0), isum(1, 7.0, 7),
         isum(19, NAN, 0)},
        {"sum integral wraps", sum_of_squares, isum(1, 1.0, INT64_MAX), isum(1, 1.0, 1),
         isum(2, 2.0, INT64_MIN)},
        {"product floating", product, fsum(1, 3.0), fsum(1, 4.0), fsum(2, 12.0)},
        {"product integral", product, isum(1, 3.0, 3), isum(1, 4.0, 4), isum(2, 12.0, 12)},
        {"harmonic integral is invalid", harmonic_mean, isum(1, 1.0, 1), isum(1, 1.0, 1), invalid()},
    });
}

// Moment sums add position by position. In the geometric state the second field multiplies and the
// third adds: 2.0 and 4.0 give 8.0, 3 and 1 give 4. The spread picks its two points separately:
// the lowest is 1 from the right side at second 5, while the highest, 9 on both sides, comes from
// the earlier second 2. A null spread drops its count of 4. The last case shows that a state must
// fit the rule, even when both sides hold the same alternative.
TEST(AggregationMerge, MomentsGeometricAndSpreadCombineTheirSums) {
    run({
        {"variance", variance, second_moments{2, {3.0, 5.0}}, second_moments{1, {1.0, 1.0}},
         second_moments{3, {4.0, 6.0}}},
        {"variance count zero", variance, second_moments{0, {9.0, 9.0}}, second_moments{1, {1.0, 1.0}},
         second_moments{1, {1.0, 1.0}}},
        {"skewness", skewness, third_moments{1, {1, 2, 3}}, third_moments{1, {1, 1, 1}},
         third_moments{2, {2, 3, 4}}},
        {"kurtosis", kurtosis, fourth_moments{1, {1, 1, 1, 1}}, fourth_moments{2, {1, 2, 3, 4}},
         fourth_moments{3, {2, 3, 4, 5}}},
        {"geometric", geometric_mean, geometric_state{1, 2.0, 3}, geometric_state{2, 4.0, 1},
         geometric_state{3, 8.0, 4}},
        {"spread", spread, int64_spread{2, {{1, 0}, 3, 0}, {{2, 0}, 9, 0}},
         int64_spread{1, {{5, 0}, 1, 0}, {{6, 0}, 9, 0}}, int64_spread{3, {{5, 0}, 1, 0}, {{2, 0}, 9, 0}}},
        {"spread null side", spread, double_spread{4, {{1, 0}, NAN, 0}, {{1, 0}, NAN, 0}},
         double_spread{1, {{5, 0}, 1.0, 0}, {{6, 0}, 2.0, 0}},
         double_spread{1, {{5, 0}, 1.0, 0}, {{6, 0}, 2.0, 0}}},
        {"variance over a geometric state", variance, geometric_state{1, 1.0, 0}, geometric_state{1, 1.0, 0},
         invalid()},
    });
}

// The fields are the count, the first value, the last value, the time that orders the range, and
// the total. In the first case 1 to 4 with total 3 meets 6 to 2 with total 4; the step from 4 to 6
// adds 2, giving 9. In the adjacency case with the right side earlier, that range ends in 7 and
// the other starts with 1, so one change joins 2 and 1 to make 4, and the result runs from 5 to 4.
TEST(AggregationMerge, ChangesJoinTheTwoRanges) {
    run({
        {"sum_of_abs_changes", sum_of_abs_changes, double_changes{2, 1.0, 4.0, {1, 0}, 3.0},
         double_changes{2, 6.0, 2.0, {5, 0}, 4.0}, double_changes{4, 1.0, 2.0, {1, 0}, 9.0}},
        {"sum_of_abs_changes integers", sum_of_abs_changes, int64_changes{2, 1, 4, {1, 0}, 3},
         int64_changes{2, 6, 2, {5, 0}, 4}, int64_changes{4, 1, 2, {1, 0}, 9}},
        // Replies arrive in any order: the later range given first joins the same way.
        {"sum_of_abs_changes later range first", sum_of_abs_changes, double_changes{2, 6.0, 2.0, {5, 0}, 4.0},
         double_changes{2, 1.0, 4.0, {1, 0}, 3.0}, double_changes{4, 1.0, 2.0, {1, 0}, 9.0}},
        {"sum_of_abs_changes integers later range first", sum_of_abs_changes,
         int64_changes{2, 6, 2, {5, 0}, 4}, int64_changes{2, 1, 4, {1, 0}, 3},
         int64_changes{4, 1, 2, {1, 0}, 9}},
        // A side without rows holds null boundaries: no NaN (or INT64_MIN step) may leak in.
        {"sum_of_abs_changes empty right side", sum_of_abs_changes, double_changes{2, 1.0, 4.0, {1, 0}, 3.0},
         double_changes{}, double_changes{2, 1.0, 4.0, {1, 0}, 3.0}},
        {"sum_of_abs_changes empty left side", sum_of_abs_changes, int64_changes{},
         int64_changes{2, 6, 2, {5, 0}, 4}, int64_changes{2, 6, 2, {5, 0}, 4}},
        {"adjacent ordered", adjacent_count, int64_adjacency{2, 1, 4, {1, 0}, 1},
         int64_adjacency{3, 4, 7, {5, 0}, 2}, int64_adjacency{5, 1, 7, {1, 0}, 3}},
        {"adjacent right earlier with a change", adjacent_count, int64_adjacency{2, 1, 4, {9, 0}, 1},
         int64_adjacency{3, 5, 7, {5, 0}, 2}, int64_adjacency{5, 5, 4, {5, 0}, 4}},
        {"adjacent texts equal by content", adjacent_count,
         blob_adjacency{1, bytes("a"), bytes("x"), {1, 0}, 0},
         blob_adjacency{1, bytes("x"), bytes("y"), {2, 0}, 0},
         blob_adjacency{2, bytes("a"), bytes("y"), {1, 0}, 0}},
    });
}

TEST(AggregationMerge, OnlyChangeAndAdjacencyStatesDependOnRowOrder) {
    // The walk covers the enumerators from 0 up to variance; a rule numbered after variance would
    // not be checked here.
    for (int r = 0; r <= static_cast<int>(variance); ++r) {
        const auto rule = static_cast<merge_rule>(r);
        SCOPED_TRACE(r);
        EXPECT_EQ(depends_on_row_order(rule), rule == sum_of_abs_changes || rule == adjacent_count);
    }
}

// States of consecutive ranges merged from the earliest on give what one fold over their rows in
// time order gives: the steps between the ranges are counted once, empty ranges add nothing.
TEST(AggregationMerge, MergeInOrderJoinsConsecutiveRanges) {
    // Rows 5, 3, 3, 8, 1, 1, 6 at seconds 1 to 7, in three ranges with an empty one between.
    const std::vector<std::int64_t> values = {5, 3, 3, 8, 1, 1, 6};
    // The reference result, taken over the unsplit rows: the steps are 2, 0, 5, 7, 0 and 5, so 19
    // in total, and 4 of them are changes.
    std::int64_t steps = 0;
    std::uint64_t changes = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        steps += std::abs(values[i] - values[i - 1]);
        changes += values[i] != values[i - 1] ? 1 : 0;
    }
    // Builds the state of the rows from index from up to, but not including, to. The range must
    // hold at least one row, because values[to - 1] is read; an empty range is given by empty()
    // instead. Index 0 lies at second 1, hence from + 1.
    const auto piece = [&](std::size_t from, std::size_t to) {
        int64_changes c{to - from, values[from], values[to - 1], {static_cast<std::int64_t>(from + 1), 0}, 0};
        for (std::size_t i = from + 1; i < to; ++i) c.result += std::abs(values[i] - values[i - 1]);
        return aggregation_state{c};
    };
    const auto adjacent_piece = [&](std::size_t from, std::size_t to) {
        int64_adjacency a{
            to - from, values[from], values[to - 1], {static_cast<std::int64_t>(from + 1), 0}, 0};
        for (std::size_t i = from + 1; i < to; ++i) a.result += values[i] != values[i - 1] ? 1 : 0;
        return aggregation_state{a};
    };
    // These cuts fall where the value changes: the pieces hold 2, 0 and 5, and the joins 3 to 8
    // and 8 to 1 add 5 and 7, which makes 19. Losing a join across the empty state would show in
    // the total.
    const std::vector<aggregation_state> change_pieces = {piece(0, 3), empty(), piece(3, 4), piece(4, 7)};
    // Here both cuts fall between equal values, 3 and 3, then 1 and 1, so the joins must add
    // nothing: 1, 2 and 1 make 4.
    const std::vector<aggregation_state> adjacent_pieces = {adjacent_piece(0, 2), adjacent_piece(2, 5),
                                                            empty(), adjacent_piece(5, 7)};
    EXPECT_EQ(describe(merge_in_order(sum_of_abs_changes, change_pieces)),
              describe(int64_changes{7, 5, 6, {1, 0}, steps}));
    EXPECT_EQ(describe(merge_in_order(adjacent_count, adjacent_pieces)),
              describe(int64_adjacency{7, 5, 6, {1, 0}, changes}));
    // With no states to merge, the result is the empty state, not an invalid one.
    EXPECT_EQ(describe(merge_in_order(sum_of_abs_changes, {})), describe(empty()));
}

// Each map leads from a value to its number of occurrences. Value 2 is in both, so 1 and 3 become
// 4; the others pass over unchanged. The maps differ in size, so the two orders put the larger one
// on either side.
TEST(AggregationMerge, DistinctMapsUniteAndAddOccurrences) {
    int64_distinct a;
    a.values = {{1, 2}, {2, 1}};
    int64_distinct b;
    b.values = {{2, 3}, {7, 1}, {8, 1}};
    int64_distinct both;
    both.values = {{1, 2}, {2, 4}, {7, 1}, {8, 1}};
    run({
        {"distinct", distinct_count, a, b, both},
        {"distinct other order", distinct_count, b, a, both},
        {"distinct with empty", distinct_count, empty(), a, a},
    });
}

// Two empty states stay empty even under a rule that combines nothing. An empty state yields the
// other side only if that side is combinable, so a counted buffer beside it becomes invalid
// instead of passing through. A floating sum and an integer sum are not converted into each other.
TEST(AggregationMerge, RulesWithoutAccumulatorAndUncombinableStates) {
    run({
        {"unsupported of invalid", unsupported, invalid(), invalid(), invalid()},
        {"unsupported of sums", unsupported, fsum(1, 1.0), fsum(1, 1.0), invalid()},
        {"no aggregation of empties", no_aggregation, empty(), empty(), empty()},
        {"invalid sticks", sum, invalid(), fsum(1, 1.0), invalid()},
        {"invalid sticks on the right", sum, fsum(1, 1.0), invalid(), invalid()},
        {"counted buffers never merge", count, counted_buffer<9>{1, bytes("a")}, empty(), invalid()},
        {"mixed alternatives", sum, fsum(1, 1.0), isum(1, 1.0, 1), invalid()},
    });
}

}  // namespace
}  // namespace mvl::query
