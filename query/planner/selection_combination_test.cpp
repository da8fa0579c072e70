/*
 * Checks the combination of row selections both through whole trees and through direct calls on
 * bucket lists. The fixture stores buckets per column under one fixed range, evaluates a tree
 * against that map, and the tests compare the selected row numbers. Inputs are chosen so that
 * pairing by word, pairing by time and merging of runs would give different answers if mixed up.
 * The last two tests cover refusals: unsupported node kinds and buckets whose words do not match
 * their rows.
 */
#include "query/planner/selection_combination.h"

#include <gtest/gtest.h>

#include "client/api.h"
#include "query/planner/planner_testing.h"
#include "query/planner/sub_condition_testing.h"
#include "runtime/errors/layer_categories.h"
#include "tests/support/log_capture.h"

namespace {

using namespace mvl::query;
using namespace mvl::query::testing;

using rows = std::vector<std::size_t>;
using sub = sub_conditional_expression;

const mvl::time::interval range{{0, 0}, {100, 0}};

class SelectionCombination : public ::testing::Test {
protected:
    // Files the buckets as the column's single range, with the same interval that evaluate() asks
    // for, so the lookup finds them.
    void put(const identifier& column, selection_list buckets) {
        std::vector<range_selection> ranges(1);
        ranges[0].interval = range;
        ranges[0].buckets = std::move(buckets);
        map.emplace(column, std::move(ranges));
    }
    // The current range carries no buckets of its own; the rows come from the map.
    selection_list evaluate(const sub& tree) {
        range_selection current{range, {}};
        return evaluate_sub_condition({&current, &map}, tree);
    }

    column_selections map;
    // Nothing is ever put under `missing`, so its leaf yields an empty list.
    const identifier a{"t", "a"}, b{"t", "b"}, missing{"t", "zz"};
};

TEST_F(SelectionCombination, LeavesCopyTheirColumnsBucketsForTheRange) {
    put(a, {bucket(0, {1, 2}, {0}), bucket(5, {3}, {0})});
    const auto copy = evaluate(a);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy.front().row_offsets, (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(evaluate(missing).empty());
    // Starts where the stored range starts but ends at 50 instead of 100: a shared start is not
    // enough for a match.
    range_selection other{{{0, 0}, {50, 0}}, {}};
    EXPECT_TRUE(evaluate_sub_condition_leaf({&other, &map}, a).empty());  // no range of that interval
    // With an empty left side the result has no buckets at all, although a has two.
    EXPECT_TRUE(evaluate(bin<and_>(missing, a)).empty());
}

TEST_F(SelectionCombination, SameRowsCombineWordByWord) {
    put(a, {bucket(0, {1, 2, 3, 4}, {0, 1})});
    put(b, {bucket(0, {1, 2, 3, 4}, {1, 2})});
    // As bits, rows {0, 1} are 0011 and rows {1, 2} are 0110: AND leaves 0010, OR gives 0111.
    EXPECT_EQ(selected_rows(evaluate(bin<and_>(a, b)).front()), (rows{1}));
    EXPECT_EQ(selected_rows(evaluate(bin<or_>(a, b)).front()), (rows{0, 1, 2}));
}

TEST_F(SelectionCombination, StampedOffsetsOfOneFetchAndUnsharedEqualOffsetsCombineAlike) {
    // Left rows at 10, 20, 30, 40 ns with rows 0 and 1 selected; every right record below but the
    // last holds the same rows, with rows 1 and 2 selected.
    auto fetched = bucket(0, {10, 20, 30, 40}, {0, 1});
    fetched.stamp_offsets();
    auto equal_offsets = bucket(0, {10, 20, 30, 40}, {1, 2});
    equal_offsets.stamp_offsets();
    // Rows at 20 and 30 ns selected: by time AND keeps row 1 and OR takes rows 0-2, where pairing
    // the words by index would give rows 0 and 1 for both.
    auto later_rows = bucket(0, {20, 30, 40, 50}, {0, 1});
    later_rows.stamp_offsets();
    struct row_case {
        const char* name;
        bucket_selection right;
        rows and_rows, or_rows;
    };
    const row_case cases[] = {
        {"one fetch", from_same_fetch(fetched, {1, 2}), {1}, {0, 1, 2}},
        {"equal offsets, another stamp", equal_offsets, {1}, {0, 1, 2}},
        {"equal offsets, no stamp", bucket(0, {10, 20, 30, 40}, {1, 2}), {1}, {0, 1, 2}},
        {"other offsets, another stamp", later_rows, {1}, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        // Each operation gets a fresh copy of the left bucket, because it overwrites the selection
        // it is given.
        selection_list both = {fetched}, either = {fetched}, assigned = {fetched};
        and_selections(both, {c.right});
        or_selections(either, {c.right});
        assign_selections(assigned, {c.right});
        EXPECT_EQ(selected_rows(both.front()), c.and_rows) << c.name;
        EXPECT_EQ(selected_rows(either.front()), c.or_rows) << c.name;
        // ASSIGN drops the left selection entirely. The right side selects 20 and 30 ns in every
        // case, which are rows 1 and 2 of the left bucket, even where they are rows 0 and 1 on the
        // right.
        EXPECT_EQ(selected_rows(assigned.front()), (rows{1, 2})) << c.name;
        // Only the selection may change; the left rows keep their offsets.
        EXPECT_EQ(both.front().row_offsets, fetched.row_offsets) << c.name;
    }
}

TEST_F(SelectionCombination, NotClearsTheBitsPastTheRows) {
    // 70 rows with none selected fill one word and use 6 bits of a second, so after NOT the second
    // word shows whether its unused 58 bits were cleared.
    std::vector<std::int64_t> offsets(70);
    for (std::size_t i = 0; i < offsets.size(); ++i) offsets[i] = static_cast<std::int64_t>(i);
    put(a, {bucket(0, offsets, {})});
    const auto result = evaluate(negate(a));
    ASSERT_EQ(result.front().selection_words.size(), 2u);
    EXPECT_EQ(result.front().selection_words[0], ~std::uint64_t{0});
    EXPECT_EQ(result.front().selection_words[1], 0x3Fu);
}

TEST_F(SelectionCombination, DifferentRowsCombineByTimeStamp) {
    // Row times: a at 10, 20, 30 ns; b at 20, 30, 40 ns.
    put(a, {bucket(0, {10, 20, 30}, {0, 1, 2})});
    // Only the row at 20 ns is selected, and it pairs with row 1 of a. Results are numbered by a's
    // rows, so the 40 ns row of b appears in neither.
    put(b, {bucket(0, {20, 30, 40}, {0})});
    EXPECT_EQ(selected_rows(evaluate(bin<and_>(a, b)).front()), (rows{1}));
    EXPECT_EQ(selected_rows(evaluate(bin<or_>(a, b)).front()), (rows{0, 1, 2}));

    // The first row at 20 ns takes the only right row of that time. The right side then stands at
    // 30 ns, so the second 20 counts as older and is cleared. The row at 30 ns pairs with a row
    // that is not selected and is cleared as well.
    selection_list left = {bucket(0, {10, 20, 20, 30}, {0, 1, 2, 3})};
    assign_selections(left, {bucket(0, {20, 30}, {0})});
    // The second row at 20 ns has no partner left: cleared.
    EXPECT_EQ(selected_rows(left.front()), (rows{1}));
    // Cleared rows remain in the bucket; only their bits change.
    EXPECT_EQ(left.front().row_count, 4u);
    EXPECT_EQ(left.front().row_offsets.size(), 4u);
}

TEST_F(SelectionCombination, SeveralBucketsOfOneBaseAreMergedFirst) {
    put(a, {bucket(0, {10, 20, 30}, {0, 1, 2})});
    // Merged, these give selected rows at 10 and 30 ns, so a keeps rows 0 and 2. Combined one by
    // one, the first bucket would clear 30 ns and the second 10 ns, leaving nothing.
    put(b, {bucket(0, {10}, {0}), bucket(0, {30}, {0})});
    EXPECT_EQ(selected_rows(evaluate(bin<and_>(a, b)).front()), (rows{0, 2}));
    // The middle record lies on an older base: 1'000'010 ns from base 0 is 10 ns from base 1, a
    // base unit being one millisecond. The merged rows come out in time order, with 3 unselected
    // in front of the selected 5 and 10.
    const selection_list run = {bucket(1, {5}, {0}), bucket(0, {1'000'010}, {0}), bucket(1, {3}, {})};
    const auto merged = merge_selection_run(run.begin(), run.end());
    EXPECT_EQ(merged.base_time, 1);
    EXPECT_EQ(merged.row_offsets, (std::vector<std::int64_t>{3, 5, 10}));
    EXPECT_EQ(selected_rows(merged), (rows{1, 2}));
    EXPECT_EQ(merge_selection_run(run.end(), run.end()).row_count, 0u);
}

TEST_F(SelectionCombination, BucketsWithoutCounterpart) {
    // AND: nothing on the right for a base time selects nothing there.
    put(a, {bucket(0, {1, 2}, {0, 1}), bucket(10, {1}, {0}), bucket(30, {1}, {0})});
    put(b, {bucket(10, {1}, {0}), bucket(20, {1}, {0})});
    const auto both = evaluate(bin<and_>(a, b));
    ASSERT_EQ(both.size(), 3u);
    EXPECT_EQ(selected_rows(both.front()), rows{});  // older than every right bucket
    EXPECT_EQ(selected_rows(*std::next(both.begin())), (rows{0}));
    EXPECT_EQ(selected_rows(both.back()), rows{});  // younger than every right bucket

    // OR: the other side's buckets of base times the left lacks come along, in order.
    const auto either = evaluate(bin<or_>(a, b));
    std::vector<std::int64_t> bases;
    for (const auto& x : either) bases.push_back(x.base_time);
    EXPECT_EQ(bases, (std::vector<std::int64_t>{0, 10, 20, 30}));
    // With nothing on the left, every right bucket is taken over with its selection.
    const auto from_nothing = evaluate(bin<or_>(missing, b));
    ASSERT_EQ(from_nothing.size(), 2u);
    EXPECT_EQ(selected_rows(from_nothing.front()), (rows{0}));

    // ASSIGN: a bucket the result has nothing for is cleared.
    selection_list column = {bucket(0, {1}, {0}), bucket(10, {1}, {0})};
    assign_selections(column, {bucket(10, {1}, {0})});
    EXPECT_EQ(selected_rows(column.front()), rows{});
    EXPECT_EQ(selected_rows(column.back()), (rows{0}));
}

TEST_F(SelectionCombination, OtherNodeKindsAreRefusedWithQueryError5) {
    put(a, {bucket(0, {1}, {0})});
    mvl::testing::log_capture log;
    try {
        // The left operand is valid; the comparison on the right is what gets refused, before its
        // own operands are looked at.
        evaluate(bin<and_>(a, bin<equal>(a, b)));
        ADD_FAILURE() << "no error";
    } catch (const boost::system::error_code& e) {
        EXPECT_EQ(e.value(), 5);
        EXPECT_EQ(&e.category(), &mvl::query::query_category());
        EXPECT_EQ(e.message(), "unknown query error");
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string("1 invalid sub expression tree node of type ") +
                            typeid(binary_sub_node<equal>).name());
}

TEST_F(SelectionCombination, ABucketWhoseWordsMissRowsIsRefused) {
    auto bad = bucket(0, {1, 2}, {0});
    bad.row_count = 70;  // two words needed, one held
    // This bucket is well formed, so the status can only come from the right one.
    selection_list left = {bucket(0, {1, 3}, {0})};
    EXPECT_THROW(and_selections(left, {bad}), mvl_error_t);
    put(a, {bad});
    try {
        // NOT has no second bucket to compare with and runs its own shape check, which this call
        // reaches.
        evaluate(negate(a));
        ADD_FAILURE() << "no status";
    } catch (mvl_error_t status) {
        EXPECT_EQ(status, MVL_E_INVALID_REPLY);
    }
}

}  // namespace
