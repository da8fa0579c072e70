// The merge of two partial states of one group: first and last of text points keep the earlier or
// later text in its own kind, a null text steps aside; two groups of one column meet in one entry.
#include "query/execution/group_accumulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/wire/aggregation_state_testing.h"
#include "client/wire/aggregation_type.h"
#include "runtime/memory/buffer.h"

namespace mvl::query {
namespace {

using testing::describe;

state_buffer bytes(const std::string& text) {
    return mvl::make_shared_buffer(text.data(), text.size());
}

template <class Point>
aggregation_state point_at(std::int64_t seconds, const char* text) {
    return Point{{seconds, 0}, text == nullptr ? state_buffer{} : bytes(text), 1};
}

struct merge_case {
    const char* name;
    merge_rule rule;
    aggregation_state left, right, merged;
};

TEST(MergePartialStates, FirstAndLastOfTextPointsKeepTheEarlierOrLaterText) {
    const merge_case cases[] = {
        {"first of strings", merge_rule::first, point_at<string_point>(2, "b"),
         point_at<string_point>(1, "a"), point_at<string_point>(1, "a")},
        {"last of strings", merge_rule::last, point_at<string_point>(2, "b"), point_at<string_point>(1, "a"),
         point_at<string_point>(2, "b")},
        {"first of named symbols", merge_rule::first, point_at<symbol_point>(5, "x"),
         point_at<symbol_point>(3, "y"), point_at<symbol_point>(3, "y")},
        {"last of named symbols", merge_rule::last, point_at<symbol_point>(5, "x"),
         point_at<symbol_point>(3, "y"), point_at<symbol_point>(5, "x")},
        {"a null text steps aside", merge_rule::first, point_at<string_point>(1, nullptr),
         point_at<string_point>(4, "d"), point_at<string_point>(4, "d")},
        {"an empty state steps aside", merge_rule::last, aggregation_state{}, point_at<symbol_point>(4, "d"),
         point_at<symbol_point>(4, "d")},
        {"byte points as before", merge_rule::first, point_at<blob_point>(2, "b"),
         point_at<blob_point>(1, "a"), point_at<blob_point>(1, "a")},
        {"counts as before", merge_rule::count, count_state{2}, count_state{3}, count_state{5}},
    };
    for (const merge_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(merge_partial_states(c.rule, c.left, c.right)), describe(c.merged));
    }
}

TEST(MergePartialStates, OtherRulesStillRefuseTwoDifferentTexts) {
    const aggregation_state merged =
        merge_partial_states(merge_rule::max, point_at<string_point>(1, "a"), point_at<string_point>(2, "b"));
    EXPECT_EQ(merged.index(), 2u);  // the invalid state
}

TEST(AccumulateAggregation, FirstOfOneColumnOfTwoTablesIsTheEarlierTextUnderMultitables) {
    group_columns group;
    column_request_key a, b;
    a.kind = b.kind = static_cast<std::uint8_t>(aggregation_type::first);
    a.column = {{}, "a", "y"};
    b.column = {{}, "b", "y"};
    accumulate_aggregation(group, 0, a, point_at<string_point>(7, "late"));
    accumulate_aggregation(group, 0, b, point_at<string_point>(3, "early"));
    ASSERT_EQ(group.size(), 1u);
    const group_column_entry& entry = group.begin()->second;
    EXPECT_EQ(entry.key.column.table, multitables_table().table);
    EXPECT_EQ(describe(entry.state), describe(point_at<string_point>(3, "early")));
}

}  // namespace
}  // namespace mvl::query
